import { Component, Fragment, type ErrorInfo, type ReactNode } from "react";
import { Button, TriangleAlert } from "../components";
import { captureException } from "../lib/commands";

export interface ErrorBoundaryProps {
  children: ReactNode;
}

interface ErrorBoundaryState {
  error: unknown;
  failed: boolean;
  /** Bumped by "Try again" so the children mount anew with fresh state. */
  generation: number;
}

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

/** Catches a failure while drawing its children, reports it and shows a way back. */
export class ErrorBoundary extends Component<ErrorBoundaryProps, ErrorBoundaryState> {
  state: ErrorBoundaryState = { error: null, failed: false, generation: 0 };

  static getDerivedStateFromError(error: unknown): Partial<ErrorBoundaryState> {
    return { error, failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    const stack = info.componentStack || undefined;
    console.error("[ErrorBoundary]", error, info.componentStack);
    captureException(messageOf(error), stack).catch(() => {});
  }

  private retry = () => {
    this.setState((s) => ({ error: null, failed: false, generation: s.generation + 1 }));
  };

  render() {
    if (!this.state.failed) {
      return <Fragment key={this.state.generation}>{this.props.children}</Fragment>;
    }
    return (
      <div className="app-error" role="alert">
        <TriangleAlert size={48} className="app-error__icon" aria-hidden="true" />
        <h1 className="app-error__title">Something went wrong</h1>
        <p className="app-error__message">{messageOf(this.state.error)}</p>
        <Button variant="secondary" onClick={this.retry}>
          Try again
        </Button>
      </div>
    );
  }
}
