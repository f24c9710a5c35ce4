import { Component, type ErrorInfo, type ReactNode } from "react";
import { showBootError } from "./boot-error";

interface State {
  failed: boolean;
}

export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { failed: false };

  static getDerivedStateFromError(): State {
    return { failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    const stack = error instanceof Error ? (error.stack ?? error.message) : String(error);
    showBootError("界面渲染异常", `${stack}\n\n${info.componentStack ?? ""}`);
  }

  render(): ReactNode {
    return this.state.failed ? null : this.props.children;
  }
}
