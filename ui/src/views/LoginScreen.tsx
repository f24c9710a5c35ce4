import { useEffect, useRef, useState, type FormEvent } from "react";
import { getBridge } from "../bridge";
import { dragRegionProps } from "../app/drag-region";
import logoUrl from "../assets/logo.png";
import type { LoginScreenProps } from "./props";
import { useScrollCue } from "./scroll-cue";

const POINTS: [string, string, string][] = [
  ["01", "稳定联机", "一键优化连接，和社区伙伴畅快同玩"],
  ["02", "在线约课", "全英文课堂，登录后直接预约"],
  ["03", "每日签到", "积分与社区账户实时同步"],
];

const EMAIL_PLACEHOLDER = "name@example.com";
const ACCOUNT_FIELD = "login-account";

// The form's first field, which takes the focus when the form replaces the frame after a session.
export function focusSignInForm(): void {
  document.getElementById(ACCOUNT_FIELD)?.focus();
}

export function LoginScreen({ onSuccess, notice }: LoginScreenProps) {
  const [account, setAccount] = useState("");
  const [phone, setPhone] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [submitting, setSubmitting] = useState(false);
  const [noticeVisible, setNoticeVisible] = useState(true);
  // A second submit can arrive before the state above has been re-rendered.
  const running = useRef(false);
  const scroller = useScrollCue<HTMLElement>();
  const first = useRef<HTMLInputElement>(null);

  // The fields are disabled while a sign-in runs, which drops the focus; a refusal gives it back to
  // the first field, which its error describes (the service does not say which field it means).
  useEffect(() => {
    if (error !== null && !submitting) first.current?.focus();
  }, [error, submitting]);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (running.current) return;
    running.current = true;
    setError(null);
    setNoticeVisible(false);
    setSubmitting(true);
    try {
      const r = await getBridge().login(account, phone);
      if (!r.ok) setError(r.error);
      else if (!r.data || !r.data.ok || !r.data.account) setError(r.data?.reason ?? "登录失败，请重试。");
      else onSuccess(r.data.account);
    } finally {
      running.current = false;
      setSubmitting(false);
    }
  };

  const blocked = notice?.code === "blocked";

  return (
    <div className="split">
      <aside className="split__aside" {...dragRegionProps()}>
        <div className="split__stripes" aria-hidden="true">
          <span />
          <span />
          <span />
        </div>
        <img className="split__logo" src={logoUrl} alt={"青屿知学 Greenisle Learning"} />
        <div className="split__pitch">
          <div className="split__eyebrow">{"我的世界教育版 · 全英文社区"}</div>
          <h2 className="split__headline">
            <span className="split__nowrap">{"Minecraft Education"}</span>
            <br />
            {"走进每个人的家中"}
          </h2>
          <p className="split__lede">
            {"加入社区，获得完整的学习体验。"}
            <br />
            {"联机、课程与账户，都在这里一键管理。"}
          </p>
        </div>
        <ol className="split__points">
          {POINTS.map(([no, title, desc]) => (
            <li key={no}>
              <span className="split__pointNo">{no}</span>
              <span>
                <span className="split__pointTitle">{title}</span>
                <span className="split__pointDesc">{desc}</span>
              </span>
            </li>
          ))}
        </ol>
        <div className="split__foot">{"砚澜科技 × 青屿知学 · 会员服务"}</div>
      </aside>
      <main ref={scroller} className="split__main">
        <h1 className="login__title">{"登录"}</h1>
        <p className="login__desc">{"使用交付平台登记的邮箱和手机号，无需密码。"}</p>
        {notice && noticeVisible && (
          <div className={blocked ? "login__notice login__notice--blocked" : "login__notice"} role="alert">
            <span className="login__noticeTitle">{blocked ? "已停用" : "已退出登录"}</span>
            <span data-selectable="">{notice.message}</span>
          </div>
        )}
        <form onSubmit={(e) => void submit(e)} noValidate>
          <div className="field">
            <label className="field__label" htmlFor={ACCOUNT_FIELD}>
              {"邮箱"}
            </label>
            <input
              ref={first}
              id={ACCOUNT_FIELD}
              className="input"
              type="email"
              inputMode="email"
              autoComplete="username"
              placeholder={EMAIL_PLACEHOLDER}
              required
              aria-invalid={error !== null || undefined}
              aria-describedby={error !== null ? "login-error" : undefined}
              disabled={submitting}
              value={account}
              onChange={(e) => setAccount(e.target.value)}
            />
          </div>
          <div className="field">
            <label className="field__label" htmlFor="login-phone">
              {"手机号"}
            </label>
            <input
              id="login-phone"
              className="input"
              type="tel"
              autoComplete="tel"
              placeholder={"11 位手机号"}
              required
              aria-describedby="login-phone-hint"
              disabled={submitting}
              value={phone}
              onChange={(e) => setPhone(e.target.value)}
            />
            <span className="field__hint" id="login-phone-hint">
              {"带空格、横线或 +86 前缀都可以，系统会自动识别。"}
            </span>
          </div>
          {error !== null && (
            <div className="form-error" id="login-error" role="alert" data-selectable="">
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
        <p className="login__foot">{"还没有账户？请联系为你开通服务的老师。"}</p>
      </main>
    </div>
  );
}
