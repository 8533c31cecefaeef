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

/** How long Save waits for the stored settings before it gives up. */
export const STORED_SETTINGS_WAIT_MS = 10_000;

/** The error Save shows when the stored settings cannot be read. */
export function storedSettingsError(reason: string): string {
  return `Could not read the stored settings, so nothing was saved: ${reason}`;
}

type StoredRead = { values: SettingsFormValues } | { failure: string; unanswered?: true };

function readStored(): Promise<StoredRead> {
  return getSettings().then(
    (settings) => ({ values: formValuesFrom(settings ?? {}) }),
    (failure: unknown) => ({ failure: errorText(failure) }),
  );
}

/** The read, or a failure once `ms` have passed without an answer. */
function withinWait(read: Promise<StoredRead>, ms: number): Promise<StoredRead> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<StoredRead>((resolve) => {
    timer = setTimeout(() => resolve({ failure: `no answer within ${ms / 1000} s`, unanswered: true }), ms);
  });
  return Promise.race([read, late]).finally(() => clearTimeout(timer));
}

export interface SettingsForm {
  values: SettingsFormValues;
  set: <K extends keyof SettingsFormValues>(field: K, value: SettingsFormValues[K]) => void;
  saving: boolean;
  error: string | null;
  /** Saves; on success calls onSaved with the record. */
  save: (onSaved: (settings: AppSettings) => void) => Promise<void>;
  /** Drops a save still waiting for the stored settings: nothing is written and onSaved is not called. */
  abandon: () => void;
}

export function useSettingsForm(): SettingsForm {
  const [values, setValues] = useState<SettingsFormValues>(INITIAL_FORM_VALUES);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // The values as last set, ahead of the render: a save that waited builds its record from them.
  const latest = useRef(values);
  // A second click before the re-render must not send a second save.
  const savingRef = useRef(false);
  // The stored settings as read. The fields changed before they arrive keep
  // the change, and a save waits for them.
  const stored = useRef<Promise<StoredRead> | null>(null);
  const edited = useRef(new Set<keyof SettingsFormValues>());
  // Counts the saves begun and the abandons: a save goes on only while it is the latest of both.
  const attempt = useRef(0);
  const mounted = useRef(false);

  const update = useCallback((next: SettingsFormValues) => {
    latest.current = next;
    setValues(next);
  }, []);

  const take = useCallback(
    (read: Promise<StoredRead>) => {
      stored.current = read;
      void read.then((result) => {
        if (mounted.current && stored.current === read && "values" in result) {
          update(withEdits(result.values, latest.current, edited.current));
        }
      });
    },
    [update],
  );

  useEffect(() => {
    mounted.current = true;
    take(readStored());
    return () => {
      mounted.current = false;
      attempt.current++;
    };
  }, [take]);

  const set = useCallback(
    <K extends keyof SettingsFormValues>(field: K, value: SettingsFormValues[K]) => {
      edited.current.add(field);
      update({ ...latest.current, [field]: value });
    },
    [update],
  );

  const abandon = useCallback(() => {
    attempt.current++;
  }, []);

  const save = useCallback(
    async (onSaved: (settings: AppSettings) => void) => {
      if (savingRef.current) return;
      savingRef.current = true;
      const mine = ++attempt.current;
      const current = () => attempt.current === mine && mounted.current;
      const finish = (failure: string | null) => {
        savingRef.current = false;
        if (!mounted.current) return;
        if (failure !== null) setError(failure);
        setSaving(false);
      };
      setSaving(true);
      setError(null);

      let read = await withinWait(stored.current ?? readStored(), STORED_SETTINGS_WAIT_MS);
      if ("failure" in read && !read.unanswered && current()) {
        // One more try: a read that failed once may well succeed now.
        const again = readStored();
        take(again);
        read = await withinWait(again, STORED_SETTINGS_WAIT_MS);
      }
      if (!current()) return finish(null);
      if ("failure" in read) return finish(storedSettingsError(read.failure));

      // The stored values, with every field the user changed at its latest value.
      const record = buildSettingsRecord(withEdits(read.values, latest.current, edited.current));
      try {
        await saveSettings(record);
      } catch (failure) {
        return finish(errorText(failure));
      }
      // Once sent, a write cannot be taken back: a close meanwhile still lets the
      // main screen take the record, so the settings in use are the stored ones.
      updateCrashDiagnostics(record).catch(() => {});
      onSaved(record);
      finish(null);
    },
    [take],
  );

  return { values, set, saving, error, save, abandon };
}
