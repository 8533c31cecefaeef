import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../../lib/bridge";
import { getSettings, saveSettings, updateCrashDiagnostics } from "../../lib/commands";
import { DEFAULT_NAMING_PATTERN, type AppSettings } from "../../lib/records";

/** The editable fields of the General tab. */
export interface SettingsFormValues {
  tmdbApiKey: string;
  imageLimit: number;
  namingPattern: string;
  generateNfo: boolean;
  colorMode: string;
  crashDiagnostics: boolean;
  /** Shown only; the media-server fields are never saved. */
  mediaServer: string;
}

export const INITIAL_FORM_VALUES: SettingsFormValues = {
  tmdbApiKey: "",
  imageLimit: 40,
  namingPattern: DEFAULT_NAMING_PATTERN,
  generateNfo: false,
  colorMode: "dark",
  crashDiagnostics: false,
  mediaServer: "none",
};

/** The form's values as loaded from get_settings. */
export function formValuesFrom(settings: Partial<AppSettings>): SettingsFormValues {
  return {
    tmdbApiKey: settings.tmdb_api_key ?? "",
    imageLimit: settings.tmdb_image_limit || 40,
    namingPattern: settings.naming_pattern || DEFAULT_NAMING_PATTERN,
    generateNfo: settings.generate_nfo ?? false,
    colorMode: settings.color_mode ?? "dark",
    crashDiagnostics: settings.crash_diagnostics_enabled ?? false,
    mediaServer: "none",
  };
}

/** The record Save sends: key and pattern trimmed, count 0 as 40, no media server. */
export function buildSettingsRecord(values: SettingsFormValues): AppSettings {
  return {
    tmdb_api_key: values.tmdbApiKey.trim(),
    tmdb_image_limit: Math.max(1, values.imageLimit || 40),
    naming_pattern: values.namingPattern.trim() || DEFAULT_NAMING_PATTERN,
    generate_nfo: values.generateNfo,
    media_server: null,
    color_mode: values.colorMode,
    crash_diagnostics_enabled: values.crashDiagnostics,
  };
}

/** The pattern preview: first {title} and first {year} filled in, ".mkv" appended. */
export function patternPreview(pattern: string): string {
  const used = pattern || DEFAULT_NAMING_PATTERN;
  // Function replacers, so "$" sequences in the pattern stay literal.
  return used.replace("{title}", () => "Inception").replace("{year}", () => "2010") + ".mkv";
}

/** The loaded values with the fields the user changed meanwhile taken from `current`. */
function withEdits(
  loaded: SettingsFormValues,
  current: SettingsFormValues,
  edited: ReadonlySet<keyof SettingsFormValues>,
): SettingsFormValues {
  const next = { ...loaded };
  for (const field of edited) Object.assign(next, { [field]: current[field] });
  return next;
}

export interface SettingsForm {
  values: SettingsFormValues;
  set: <K extends keyof SettingsFormValues>(field: K, value: SettingsFormValues[K]) => void;
  saving: boolean;
  error: string | null;
  /** Saves; on success calls onSaved with the record. */
  save: (onSaved: (settings: AppSettings) => void) => Promise<void>;
}

export function useSettingsForm(): SettingsForm {
  const [values, setValues] = useState<SettingsFormValues>(INITIAL_FORM_VALUES);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // A second click before the re-render must not send a second save.
  const savingRef = useRef(false);
  // The stored values (null when they cannot be read). The fields changed
  // before they arrive keep the change, and a save waits for them.
  const stored = useRef<Promise<SettingsFormValues | null> | null>(null);
  const edited = useRef(new Set<keyof SettingsFormValues>());

  useEffect(() => {
    let live = true;
    const loading = getSettings().then(
      (settings) => formValuesFrom(settings ?? {}),
      () => null,
    );
    stored.current = loading;
    void loading.then((loaded) => {
      if (live && loaded) setValues((old) => withEdits(loaded, old, edited.current));
    });
    return () => {
      live = false;
    };
  }, []);

  const set = useCallback(<K extends keyof SettingsFormValues>(field: K, value: SettingsFormValues[K]) => {
    edited.current.add(field);
    setValues((old) => ({ ...old, [field]: value }));
  }, []);

  const save = useCallback(
    async (onSaved: (settings: AppSettings) => void) => {
      if (savingRef.current) return;
      savingRef.current = true;
      setSaving(true);
      setError(null);
      const loaded = await stored.current;
      const record = buildSettingsRecord(loaded ? withEdits(loaded, values, edited.current) : values);
      try {
        await saveSettings(record);
      } catch (failure) {
        setError(errorText(failure));
        savingRef.current = false;
        setSaving(false);
        return;
      }
      updateCrashDiagnostics(record).catch(() => {});
      onSaved(record);
      savingRef.current = false;
      setSaving(false);
    },
    [values],
  );

  return { values, set, saving, error, save };
}
