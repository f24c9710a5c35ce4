import type { PayMethod } from "../../bridge/types";
import { formatYuan } from "./rules";
import { T } from "./texts";

export interface PayMethodOptionProps {
  checked: boolean;
  disabled: boolean;
  onSelect: () => void;
  title: string;
  desc: string;
}

export function PayMethodOption({ checked, disabled, onSelect, title, desc }: PayMethodOptionProps) {
  let cls = "booking__method";
  if (checked) cls += " booking__method--on";
  if (disabled) cls += " booking__method--off";
  return (
    <label className={cls}>
      <input type="radio" name="pay" checked={checked} disabled={disabled} onChange={onSelect} />
      <span>
        <span className="booking__methodTitle">{title}</span>
        <span className="booking__methodDesc">{desc}</span>
      </span>
    </label>
  );
}

export interface PayMethodsProps {
  method: PayMethod;
  balanceCny: number | null;
  walletEligible: boolean;
  submitting: boolean;
  onSelect: (method: PayMethod) => void;
}

// How a paid slot is paid: from the balance when it covers the fee, or on the payment site.
export function PayMethods({ method, balanceCny, walletEligible, submitting, onSelect }: PayMethodsProps) {
  let walletDesc: string;
  if (balanceCny === null) walletDesc = T.walletUnknown;
  else walletDesc = T.balanceLead + formatYuan(balanceCny) + (walletEligible ? T.walletEnough : T.walletShort);

  return (
    <fieldset className="booking__methods">
      <legend className="field__label">{T.methods}</legend>
      <PayMethodOption
        checked={method === "wallet"}
        disabled={!walletEligible || submitting}
        onSelect={() => onSelect("wallet")}
        title={T.walletTitle}
        desc={walletDesc}
      />
      <PayMethodOption
        checked={method === "alipay"}
        disabled={submitting}
        onSelect={() => onSelect("alipay")}
        title={T.alipayTitle}
        desc={T.alipayDesc}
      />
      <PayMethodOption
        checked={method === "wxpay"}
        disabled={submitting}
        onSelect={() => onSelect("wxpay")}
        title={T.wxpayTitle}
        desc={T.wxpayDesc}
      />
    </fieldset>
  );
}
