// Badge of an announcement by its level; unknown levels read as info.
export const levelBadges: Record<string, [string, string]> = {
  info: ["消息", "badge--outline"],
  warn: ["注意", "badge--outline"],
  critical: ["重要", "badge--error"],
};

export function levelBadge(level: string): [string, string] {
  return levelBadges[level] ?? levelBadges.info;
}
