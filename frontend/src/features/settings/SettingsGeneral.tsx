import type { ReactNode } from "react";
import { Button, Input, Monitor, Moon, Select, ShieldCheck, Sun, ToggleSwitch, type LucideIcon } from "../../components";
import type { ColorMode } from "../../lib/records";
import { DEFAULT_NAMING_PATTERN } from "../../lib/records";
import { patternPreview, type SettingsForm } from "./useSettingsForm";

export const COLOR_THEME_OPTIONS: readonly { id: ColorMode; label: string; icon: LucideIcon }[] = [
  { id: "dark", label: "Dark", icon: Moon },
  { id: "light", label: "Light", icon: Sun },
  { id: "system", label: "System", icon: Monitor },
];

export const MEDIA_SERVER_DISABLED_NOTICE =
  "Media server connection is temporarily disabled while we fix reliability issues.";

export const TMDB_KEY_URL = "https://www.themoviedb.org/settings/api";

const ARTWORK_COUNTS = [20, 40, 60, 100];

const MEDIA_SERVER_OPTIONS = [
  { value: "none", label: "None" },
  { value: "plex", label: "Plex" },
  { value: "jellyfin", label: "Jellyfin" },
  { value: "emby", label: "Emby" },
  { value: "kodi", label: "Kodi" },
];

function Field({ id, label, help, children }: { id?: string; label: string; help?: ReactNode; children: ReactNode }) {
  return (
    <div className="zs-field">
      <label className="zs-label" htmlFor={id}>
        {label}
      </label>
      {help !== undefined && <div className="zs-help">{help}</div>}
      {children}
    </div>
  );
}

export interface SettingsGeneralProps {
  form: SettingsForm;
  /** Shows a colour mode in the whole window at once. */
  onColorPreview: (mode: ColorMode) => void;
}

export function SettingsGeneral({ form, onColorPreview }: SettingsGeneralProps) {
  const { values, set } = form;
  return (
    <div className="zs-general">
      <Field
        id="zs-tmdb-key"
        label="TMDB API Key"
        help={
          <>
            Enables real movie title lookup.{" "}
            <a className="zs-link" href={TMDB_KEY_URL} target="_blank" rel="noreferrer">
              Get a free key
            </a>
          </>
        }
      >
        <Input
          id="zs-tmdb-key"
          type="password"
          autoComplete="off"
          spellCheck={false}
          placeholder="Paste your TMDB v3 API key"
          value={values.tmdbApiKey}
          onChange={(e) => set("tmdbApiKey", e.target.value)}
        />
      </Field>

      <Field id="zs-artwork" label="TMDB Artwork Count" help="Maximum posters and backdrops loaded per movie.">
        <Select
          id="zs-artwork"
          className="zs-full"
          value={String(values.imageLimit)}
          onChange={(e) => set("imageLimit", Number(e.target.value))}
        >
          {/* A stored count that is none of the options shows as itself, is not offered, and is kept
              until an option is picked (without it the first option would show selected). */}
          {!ARTWORK_COUNTS.includes(values.imageLimit) && (
            <option value={String(values.imageLimit)} hidden>
              {values.imageLimit}
            </option>
          )}
          {ARTWORK_COUNTS.map((n) => (
            <option key={n} value={String(n)}>
              {n}
            </option>
          ))}
        </Select>
      </Field>

      <Field id="zs-pattern" label="Naming Pattern" help="Available tokens: {title} {year}">
        <Input
          id="zs-pattern"
          spellCheck={false}
          placeholder={DEFAULT_NAMING_PATTERN}
          value={values.namingPattern}
          onChange={(e) => set("namingPattern", e.target.value)}
        />
        <div className="zs-preview">
          Preview: <span className="zs-preview__name">{patternPreview(values.namingPattern)}</span>
        </div>
      </Field>

      <ToggleSwitch
        checked={values.generateNfo}
        onChange={(on) => set("generateNfo", on)}
        label="Generate NFO files alongside renamed movies"
        description="Compatible with Kodi, Jellyfin, and Emby. Written as MovieTitle.nfo next to each video file."
      />

      <div className="zs-field">
        <span className="zs-label">Color Theme</span>
        <div className="zs-theme-row" role="group" aria-label="Color Theme">
          {COLOR_THEME_OPTIONS.map(({ id, label, icon: Icon }) => {
            const current = values.colorMode === id;
            return (
              <Button
                key={id}
                size="sm"
                variant={current ? "primary" : "secondary"}
                className={current ? "zs-theme zs-theme--on" : "zs-theme"}
                aria-pressed={current}
                onClick={() => {
                  set("colorMode", id);
                  onColorPreview(id);
                }}
              >
                <Icon size={14} aria-hidden="true" />
                {label}
              </Button>
            );
          })}
        </div>
      </div>

      <div className="zs-crash">
        <div className="zs-crash__text">
          <div className="zs-crash__head">
            <ShieldCheck size={14} className="zs-crash__icon" aria-hidden="true" />
            Crash Diagnostics
          </div>
          <div className="zs-help">
            Send sanitized crash reports so reliability issues can be fixed. Diagnostics exclude API keys, file paths,
            auth tokens, and media server credentials.
          </div>
        </div>
        <label className="zs-crash__check">
          <input
            type="checkbox"
            checked={values.crashDiagnostics}
            onChange={(e) => set("crashDiagnostics", e.target.checked)}
          />
          {values.crashDiagnostics ? "On" : "Off"}
        </label>
      </div>

      <MediaServerSection />

      {form.error && (
        <div className="zs-error" role="alert">
          {form.error}
        </div>
      )}
    </div>
  );
}

/** Shown, but switched off: nothing here is ever enabled or saved. */
export function MediaServerSection() {
  return (
    <div className="zs-field">
      <label className="zs-label" htmlFor="zs-media-server">
        Media Server
      </label>
      <Select id="zs-media-server" className="zs-full" disabled value="none" onChange={() => {}}>
        {MEDIA_SERVER_OPTIONS.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </Select>
      <div className="zs-help">{MEDIA_SERVER_DISABLED_NOTICE}</div>
      <div className="zs-media-test">
        <Button variant="secondary" size="sm" disabled>
          Test Connection
        </Button>
        <span className="zs-error">{MEDIA_SERVER_DISABLED_NOTICE}</span>
      </div>
    </div>
  );
}
