// Posters and backdrops of the active entry's film, paged one at a time.
import { useEffect, useState } from "react";
import { tmdbImages } from "../../lib/commands";
import type { TmdbImages } from "../../lib/records";
import { useResizableWidth } from "./useResizableWidth";

export interface ArtworkPanelProps {
  /** The active entry's TMDB id; absent or 0 means no film. */
  tmdbId?: number;
  /** The settings' TMDB key, as stored. */
  tmdbApiKey: string;
}

export const ARTWORK_PANEL_WIDTH = { default: 300, min: 220, max: 520 } as const;
const ARTWORK_LIMITS = { initial: ARTWORK_PANEL_WIDTH.default, min: ARTWORK_PANEL_WIDTH.min, max: ARTWORK_PANEL_WIDTH.max, reserve: 320 };

export type ArtworkKind = "posters" | "backdrops";

type Positions = Map<number, { posters: number; backdrops: number }>;

const NO_IMAGES: TmdbImages = { posters: [], backdrops: [] };

export function ArtworkPanel({ tmdbId, tmdbApiKey }: ArtworkPanelProps) {
  const [images, setImages] = useState<TmdbImages>(NO_IMAGES);
  const [kind, setKind] = useState<ArtworkKind>("posters");
  const [positions, setPositions] = useState<Positions>(() => new Map());
  const [loading, setLoading] = useState(false);
  const { width, onHandleMouseDown } = useResizableWidth(ARTWORK_LIMITS);
  const film = tmdbId ? tmdbId : undefined;

  useEffect(() => {
    if (!film || tmdbApiKey === "") {
      setImages(NO_IMAGES);
      setLoading(false);
      return;
    }
    // An answer for a film no longer shown is dropped, so a slow reply never shows another film's art.
    let current = true;
    setLoading(true);
    tmdbImages(film)
      .catch((): TmdbImages => NO_IMAGES)
      .then((answer) => {
        if (!current) return;
        setImages(answer);
        setLoading(false);
      });
    return () => {
      current = false;
    };
  }, [film, tmdbApiKey]);

  const list = images[kind] ?? [];
  const stored = film ? (positions.get(film)?.[kind] ?? 0) : 0;
  const index = Math.min(stored, Math.max(0, list.length - 1));

  const go = (step: number) => {
    if (!film) return;
    const next = Math.max(0, Math.min(list.length - 1, index + step));
    setPositions((old) => {
      const map = new Map(old);
      const pair = map.get(film) ?? { posters: 0, backdrops: 0 };
      map.set(film, { ...pair, [kind]: next });
      return map;
    });
  };

  return (
    <aside className="zvn-side-panel zvn-artwork" style={{ width }}>
      <div
        className="zvn-resize-handle"
        role="separator"
        aria-orientation="vertical"
        aria-label="Resize artwork panel"
        onMouseDown={onHandleMouseDown}
      />
      <div className="zvn-artwork__kinds">
        <button type="button" aria-pressed={kind === "posters"} onClick={() => setKind("posters")}>
          Posters
        </button>
        <button type="button" aria-pressed={kind === "backdrops"} onClick={() => setKind("backdrops")}>
          Backdrops
        </button>
      </div>
      <div className="zvn-artwork__area">
        {loading ? (
          <div className="zvn-artwork__loading" data-testid="artwork-loading">
            <span className="zvn-spinner" />
          </div>
        ) : list.length > 0 ? (
          <img className="zvn-artwork__image" src={list[index]} alt="artwork" />
        ) : film ? (
          <div>
            <p>No images available</p>
            <p>TMDB has no artwork for this movie.</p>
          </div>
        ) : (
          <div>
            <p>Select an entry</p>
            <p>Click a file in the preview list to view artwork.</p>
          </div>
        )}
      </div>
      {!loading && list.length > 1 && (
        <div className="zvn-artwork__nav">
          <button type="button" aria-label="Go back" disabled={index === 0} onClick={() => go(-1)}>
            ‹
          </button>
          <span className="zvn-artwork__pos">{`${index + 1}/${list.length}`}</span>
          <button type="button" aria-label="Go forward" disabled={index >= list.length - 1} onClick={() => go(1)}>
            ›
          </button>
        </div>
      )}
    </aside>
  );
}
