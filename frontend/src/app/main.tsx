import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../theme";
import { AppRoot } from "./AppRoot";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <AppRoot />
  </StrictMode>,
);
