import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { AppRoot } from "../../app/AppRoot";
import type { AnnouncementItem } from "../../bridge/types";
import { createFakeBridge } from "../../test/fake-bridge";
import { AnnouncementBanner } from "../AnnouncementBanner";
import { AnnouncementDialog } from "../AnnouncementDialog";
import { AnnouncementsPage } from "../AnnouncementsPage";
import { loadLazyViews } from "../../test/lazy-views";

beforeAll(loadLazyViews);

// Rendering the whole frame under jsdom is slow on a busy machine.
vi.setConfig({ testTimeout: 20_000 });

afterEach(cleanup);

const flush = () => act(() => new Promise<void>((r) => setTimeout(r, 0)));
const item = (id: number, patch: Partial<AnnouncementItem> = {}): AnnouncementItem => ({
  id,
  title: `公告${id}`,
  body: `正文${id}`,
  format: "markdown",
  level: "info",
  updatedAt: "2026-01-05T18:04:05",
  read: false,
  ...patch,
});

describe("announcement views", () => {
  it("an empty list", () => {
    render(<AnnouncementsPage items={[]} onOpen={vi.fn()} onMarkAllRead={vi.fn()} busy={false} />);
    expect(screen.getByText("当前没有公告。")).toBeTruthy();
    expect(screen.getByText("运营发布公告后会出现在这里，也会在概览页顶部提示你。")).toBeTruthy();
    expect(screen.queryByRole("button")).toBeNull();
  });

  it("items with their badges, unread marks and times", () => {
    const onOpen = vi.fn();
    const items = [
      item(1, { level: "critical" }),
      item(2, { level: "warn", read: true, updatedAt: "上周五" }),
      item(3, { level: "whatever", read: true }),
    ];
    render(<AnnouncementsPage items={items} onOpen={onOpen} onMarkAllRead={vi.fn()} busy />);
    expect(document.querySelector(".page__desc")!.textContent).toBe("共 3 条，其中 1 条未读。点任意一条查看详情。");
    const buttons = screen.getAllByRole("button", { name: /公告\d/ });
    expect(buttons.map((b) => b.querySelector(".badge")!.textContent)).toEqual(["重要", "注意", "消息"]);
    expect(buttons[0].querySelector(".badge")!.classList.contains("badge--error")).toBe(true);
    expect(buttons.map((b) => b.classList.contains("annitem--unread"))).toEqual([true, false, false]);
    expect(within(buttons[0]).getByRole("img", { name: "未读" })).toBeTruthy();
    expect(buttons.map((b) => b.querySelector(".annitem__date")!.textContent)).toEqual([
      "2026/1/5 18:04:05",
      "上周五",
      "2026/1/5 18:04:05",
    ]);
    fireEvent.click(buttons[1]);
    expect(onOpen).toHaveBeenCalledWith(items[1]);
    expect((screen.getByRole("button", { name: "全部标为已读" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("the banner names critical ones and opens its item", () => {
    const onOpen = vi.fn();
    const { rerender } = render(<AnnouncementBanner item={item(1, { level: "critical" })} onOpen={onOpen} />);
    expect(document.querySelector(".annbanner__text")!.textContent).toBe("重要公告：公告1");
    expect(document.querySelector(".annbanner__cta")!.textContent).toBe("查看");
    fireEvent.click(screen.getByRole("button"));
    expect(onOpen).toHaveBeenCalledTimes(1);
    rerender(<AnnouncementBanner item={item(2, { level: "warn" })} onOpen={onOpen} />);
    expect(document.querySelector(".annbanner__text")!.textContent).toBe("新公告：公告2");
  });

  it("the reader closes by its button and the scrim, never by a key", () => {
    const onClose = vi.fn();
    render(<AnnouncementDialog item={item(1, { body: "第一行\n第二行", level: "warn" })} onClose={onClose} />);
    const dialog = screen.getByRole("dialog", { name: "公告1" });
    expect(dialog.querySelector(".prose br")).not.toBeNull();
    expect(dialog.querySelector(".ann__meta")!.textContent).toBe("2026/1/5 18:04:05");
    expect(dialog.querySelector(".badge")!.textContent).toBe("注意");
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(document.querySelector(".modal__scrim")!);
    fireEvent.click(within(dialog).getByRole("button", { name: "我知道了" }));
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});

describe("announcements in the frame", () => {
  it("opening marks read, the banner moves on, and mark-all-read clears the rest", async () => {
    const fake = createFakeBridge({
      getAnnouncements: async () => ({ ok: true, data: [item(1, { level: "critical" }), item(2), item(3, { read: true })] }),
      markAnnouncementRead: async () => ({ ok: false, error: "离线" }),
    });
    render(<AppRoot bridge={fake.bridge} />);
    await flush();
    fireEvent.click(screen.getByRole("button", { name: /重要公告：公告1/ }));
    expect(screen.getByRole("dialog", { name: "公告1" })).toBeTruthy();
    await flush();
    // A failed mark-read still counts for this run.
    expect(fake.calls.find((c) => c.method === "markAnnouncementRead")!.args).toEqual([1, "2026-01-05T18:04:05"]);
    expect(screen.getByRole("button", { name: /新公告：公告2/ })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "我知道了" }));
    fireEvent.click(within(screen.getByRole("navigation")).getByRole("button", { name: /^公告/ }));
    expect(screen.getByText("共 3 条，其中 1 条未读。点任意一条查看详情。")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "全部标为已读" }));
    await flush();
    expect(screen.getByText("共 3 条，都已读。")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "全部标为已读" })).toBeNull();
  });
});
