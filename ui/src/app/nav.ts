export type ViewId = "overview" | "booking" | "announcements" | "updates" | "account" | "settings";

export interface NavGroup {
  label: string;
  items: { id: ViewId; label: string }[];
}

export const NAV_GROUPS: NavGroup[] = [
  {
    label: "常用",
    items: [
      { id: "overview", label: "概览" },
      { id: "booking", label: "在线预约" },
    ],
  },
  {
    label: "消息",
    items: [
      { id: "announcements", label: "公告" },
      { id: "updates", label: "更新" },
    ],
  },
  {
    label: "账户",
    items: [
      { id: "account", label: "我的账户" },
      { id: "settings", label: "设置" },
    ],
  },
];
