// Posters and backdrops of the active entry's film, paged one at a time.
import { useEffect, useState } from "react";
import {
  Button,
  ChevronLeft,
  ChevronRight,
  Clapperboard,
  EmptyState,
  ImageIcon,
  SegmentedControl,
  Spinner,
  type SegmentedOption,
} from "../../components";
import { tmdbImages } from "../../lib/commands";
import type { TmdbImages } from "../../lib/records";
import { useResizableWidth } from "./useResizableWidth";
import "./panels.css";

export interface ArtworkPanelProps {
  /** The active entry's TMDB id; absent or 0 means no film. */
  tmdbId?: number;
  /** The settings' TMDB key, as stored. */
  tmdbApiKey: string;
}

export const ARTWORK_PANEL_WIDTH = { default: 300, min: 220, max: 520 } as const;
const ARTWORK_LIMITS = {
  initial: ARTWORK_PANEL_WIDTH.default,
  min: ARTWORK_PANEL_WIDTH.min,
  max: ARTWORK_PANEL_WIDTH.max,
  reserve: 320,
};

export type ArtworkKind = "posters" | "backdrops";

const KIND_OPTIONS: readonly SegmentedOption<ArtworkKind>[] = [
  { id: "posters", label: "Posters", icon: ImageIcon },
  { id: "backdrops", label: "Backdrops", icon: Clapperboard },
];

type Positions = Map<number, Record<ArtworkKind, number>>;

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

  let area;
  if (loading) {
    area = (
      <div className="zvn-artwork__loading">
        <Spinner size={24} />
      </div>
    );
  } else if (list.length > 0) {
    area = <img className="zvn-artwork__image" src={list[index]} alt="artwork" />;
  } else if (film) {
    area = <EmptyState icon={ImageIcon} title="No images available" description="TMDB has no artwork for this movie." />;
  } else {
    area = (
      <EmptyState icon={ImageIcon} title="Select an entry" description="Click a file in the preview list to view artwork." />
    );
  }

  return (
    <aside className="zvn-side-panel zvn-artwork" style={{ width }}>
      <div
        className="zvn-resize-handle"
        role="separator"
        aria-orientation="vertical"
        aria-label="Resize artwork panel"
        onMouseDown={onHandleMouseDown}
      />
      <div className="zvn-artwork__scroll">
        <SegmentedControl className="zvn-artwork__kinds" value={kind} options={KIND_OPTIONS} onChange={setKind} />
        <div className="zvn-artwork__area">{area}</div>
        {!loading && list.length > 1 && (
          <div className="zvn-artwork__nav">
            <Button variant="ghost" size="sm" aria-label="Go back" disabled={index === 0} onClick={() => go(-1)}>
              <ChevronLeft size={16} />
            </Button>
            <span className="zvn-artwork__pos">{`${index + 1}/${list.length}`}</span>
            <Button
              variant="ghost"
              size="sm"
              aria-label="Go forward"
              disabled={index >= list.length - 1}
              onClick={() => go(1)}
            >
              <ChevronRight size={16} />
            </Button>
          </div>
        )}
      </div>
    </aside>
  );
}
