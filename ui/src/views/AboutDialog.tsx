import { Modal } from "./Modal";
import { useScrollCue } from "./scroll-cue";
import type { AboutDialogProps } from "./props";
import { dialogStart } from "./modal-layer";

const aboutFeatures = ["专注 Minecraft Education 使用场景", "提供独立的软件开发与技术服务", "不管理或接管用户整体网络", "不影响其他软件的正常联网", "无需复杂网络配置", "持续提供版本适配与技术维护"];

const paragraphs = ["本产品由砚澜科技提供软件开发与技术支持服务，主要用于改善 Minecraft Education 在部分网络环境下出现的登录、连接及服务访问异常等问题。", "软件仅针对 Minecraft Education 相关服务进行必要的连接优化，不对您的整体网络进行接管或管理，也不会改变浏览器、办公软件及其他应用的正常网络使用方式。", "产品采用独立的软件服务方式运行，仅在 Minecraft Education 使用相关功能时提供必要的技术支持与连接优化，不提供通用网络代理、全局网络加速或其他无关网络服务。", "我们将持续根据 Minecraft Education 的版本更新及服务环境变化，对软件进行兼容性维护和功能优化，为用户提供稳定、简单的软件使用体验。"];

export function AboutDialog({ version, onClose }: AboutDialogProps) {
  const body = useScrollCue<HTMLDivElement>();
  return (
    <Modal labelledBy="about-title" wide onScrim={onClose} onEscape={onClose}>
      <h2 className="modal__title" id="about-title">
        {"软件服务介绍"}
      </h2>
      <p className="about__version">{"Minecraft Education 综合解决方案平台 · 版本 " + (version ?? "—")}</p>
      <div ref={body} className="about__body prose" data-selectable="">
        {paragraphs.map((p) => (
          <p key={p}>{p}</p>
        ))}
        <h3>{"服务特点"}</h3>
        <ul>
          {aboutFeatures.map((f) => (
            <li key={f}>{f}</li>
          ))}
        </ul>
        <p>{"本软件仅作为 Minecraft Education 相关的软件技术辅助工具使用。"}</p>
      </div>
      <div className="modal__actions">
        <button type="button" className="btn btn--primary" ref={dialogStart} onClick={onClose}>
          {"关闭"}
        </button>
      </div>
    </Modal>
  );
}
