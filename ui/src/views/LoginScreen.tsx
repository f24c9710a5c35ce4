import { useState, type FormEvent } from "react";
import { getBridge } from "../bridge";
import { dragRegionProps } from "../app/drag-region";
import logoUrl from "../assets/logo.png";
import type { LoginScreenProps } from "./props";

// Minimal sign-in form; the full login page replaces it.
export function LoginScreen({ onSuccess, notice }: LoginScreenProps) {
  const [account, setAccount] = useState("");
  const [phone, setPhone] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [submitting, setSubmitting] = useState(false);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (submitting) return;
    setError(null);
    setSubmitting(true);
    try {
      const r = await getBridge().login(account, phone);
      if (!r.ok) setError(r.error);
      else if (!r.data.ok || !r.data.account) setError(r.data.reason ?? "登录失败，请重试。");
      else onSuccess(r.data.account);
    } finally {
      setSubmitting(false);
    }
  };

  return (
    <div className="split">
      <aside className="split__aside" {...dragRegionProps()}>
        <img className="split__logo" src={logoUrl} alt={"青屿知学 Greenisle Learning"} />
      </aside>
      <main className="split__main">
        <h1 className="login__title">{"登录"}</h1>
        {notice && (
          <div className="login__notice" role="alert">
            {notice.message}
          </div>
        )}
        <form onSubmit={submit} noValidate>
          <label className="field">
            <span className="field__label">{"邮箱"}</span>
            <input className="input" type="email" value={account} onChange={(e) => setAccount(e.target.value)} />
          </label>
          <label className="field">
            <span className="field__label">{"手机号"}</span>
            <input className="input" type="tel" value={phone} onChange={(e) => setPhone(e.target.value)} />
          </label>
          {error && (
            <div className="form-error" role="alert">
              {error}
            </div>
          )}
          <button
            className="btn btn--primary btn--block"
            type="submit"
            disabled={submitting || !account.trim() || !phone.trim()}
          >
            {submitting ? "正在验证…" : "登录"}
          </button>
        </form>
      </main>
    </div>
  );
}
