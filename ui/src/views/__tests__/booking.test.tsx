import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type {
  AppBridge,
  BookingPermission,
  BookingSlot,
  BookingWeek,
  BookResult,
  BridgeResult,
  CancelResult,
  MyBooking,
  PayStatus,
} from "../../bridge/types";
import { createFakeBridge, sampleAccount, type FakeBridge } from "../../test/fake-bridge";
import { BookingPage } from "../BookingPage";
import { WeekView, type WeekViewProps } from "../booking/WeekView";
import { setLastBookingForm } from "../booking/rules";
import { T } from "../booking/texts";

// The booking views ask getBridge() themselves; tests hand them the fake.
const current = vi.hoisted(() => ({ bridge: null as AppBridge | null }));
vi.mock("../../bridge", async (original) => ({
  ...(await original<typeof import("../../bridge")>()),
  getBridge: () => current.bridge!,
}));

// Wednesday 7 January 2026, 10:00 in China (02:00 UTC).
const NOW = new Date("2026-01-07T10:00:00+08:00");
const WEEK_START = "2026-01-05";
const AUTH_LOST = "BOOKING_AUTH:约课账户登录已过期，请重新连接。";
const AUTH_LOST_TEXT = "约课账户登录已过期，请重新连接。";

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
  vi.setSystemTime(NOW);
  setLastBookingForm({ childName: "", childAccount: "", contactPhone: "" });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const ok = <T,>(data: T): Promise<BridgeResult<T>> => Promise.resolve({ ok: true, data });
const fail = (error: string): Promise<BridgeResult<never>> => Promise.resolve({ ok: false, error });
const flush = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

const slot = (patch: Partial<BookingSlot>): BookingSlot => ({
  id: 1,
  dayOfWeek: 3,
  startTime: "19:00",
  endTime: "19:50",
  title: "引导开口场",
  tier: "beginner",
  tierLabel: "引导开口场",
  feeCny: 30,
  capacity: 6,
  booked: 2,
  mine: false,
  ...patch,
});

const permission = (patch: Partial<BookingPermission> = {}): BookingPermission => ({
  canBook: true,
  windowOpen: true,
  windowLabel: "每周日 08:00-23:00",
  weekCount: 1,
  weekLimit: 3,
  ...patch,
});

const sampleSlots = (): BookingSlot[] => [
  slot({ id: 10, dayOfWeek: 1, startTime: "19:00" }), // already over
  slot({ id: 11, dayOfWeek: 3, startTime: "19:00" }),
  slot({ id: 12, dayOfWeek: 3, startTime: "20:00", capacity: 10, booked: 10 }), // full
  slot({ id: 13, dayOfWeek: 3, startTime: "18:30", tierLabel: "外教带玩", title: "外教带玩", feeCny: 39, booked: 6, mine: true }),
  slot({ id: 14, dayOfWeek: 4, startTime: "19:30", tierLabel: "英文互动小队长", title: "英文互动小队长", feeCny: null }),
  slot({ id: 15, dayOfWeek: 5, startTime: "19:00", tierLabel: "1对3 外教带玩", title: "1对3 外教带玩", feeCny: 49 }),
];

const makeWeek = (patch: Partial<BookingWeek> = {}): BookingWeek => ({
  weekStart: WEEK_START,
  slots: sampleSlots(),
  permission: permission(),
  balanceCny: 120,
  ...patch,
});

const booking = (patch: Partial<MyBooking>): MyBooking => ({
  id: 1,
  weekStart: WEEK_START,
  dayOfWeek: 3,
  startTime: "19:00",
  endTime: "19:50",
  title: "外教带玩",
  tierLabel: "外教带玩",
  feeCny: 30,
  childName: "小雨",
  meetingUrl: "",
  channelPassword: "",
  ...patch,
});

const cancelAnswer = (patch: Partial<CancelResult> = {}): CancelResult => ({
  done: true,
  message: "已取消预约",
  needsConfirm: false,
  originalFeeCny: null,
  feeDeductionCny: null,
  refundAmountCny: null,
  ...patch,
});

async function mountPage(overrides: Partial<AppBridge> = {}, { connected = true } = {}): Promise<FakeBridge> {
  const fake = createFakeBridge({
    bookingSession: () => ok({ connected, email: connected ? sampleAccount.account : null }),
    bookingWeek: () => ok(makeWeek()),
    ...overrides,
  });
  current.bridge = fake.bridge;
  render(<BookingPage account={sampleAccount} />);
  await flush();
  return fake;
}

const argsOf = (fake: FakeBridge, method: string) => fake.calls.filter((c) => c.method === method).map((c) => c.args);
const dialog = () => screen.getByRole("dialog");
const bookButtons = () => screen.getAllByRole("button", { name: T.book }) as HTMLButtonElement[];
const dayTab = (name: RegExp) => within(screen.getByRole("tablist", { name: T.daysLabel })).getByRole("tab", { name: name });

async function openDialogFor(dayName: RegExp, index = 0) {
  fireEvent.click(dayTab(dayName));
  fireEvent.click(bookButtons()[index]);
  await flush();
}

function fillForm(values = { childName: "小雨", childAccount: "xiaoyu01", contactPhone: " 13800138000 " }) {
  fireEvent.change(screen.getByLabelText(T.childName), { target: { value: values.childName } });
  fireEvent.change(screen.getByLabelText(T.childAccount), { target: { value: values.childAccount } });
  fireEvent.change(screen.getByLabelText(T.contactPhone), { target: { value: values.contactPhone } });
  fireEvent.click(screen.getByRole("checkbox"));
}

const submitButton = () => dialog().querySelector("button[type=submit]") as HTMLButtonElement;

describe("connecting the booking account", () => {
  it("shows the card for a not-connected account and connects with the phone as typed", async () => {
    const fake = await mountPage({}, { connected: false });
    expect(screen.getByRole("heading", { name: T.connectTitle })).toBeTruthy();
    expect(screen.getByText(sampleAccount.account).tagName).toBe("STRONG");
    const input = screen.getByPlaceholderText(T.phonePlaceholder);
    const button = screen.getByRole("button", { name: T.connect });
    expect((button as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(input, { target: { value: "   " } });
    expect((button as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(input, { target: { value: " 13800138000 " } });
    fireEvent.click(button);
    fireEvent.click(button);
    await flush();
    expect(argsOf(fake, "bookingConnect")).toEqual([[" 13800138000 "]]);
    expect(screen.queryByRole("heading", { name: T.connectTitle })).toBeNull();
    expect(fake.called("bookingWeek")).toBe(2);
    expect(bookButtons().every((b) => !b.disabled)).toBe(true);
  });

  it("shows connect errors in the card, without the auth prefix", async () => {
    for (const [error, shown] of [
      ["无法连接到约课平台，请检查网络后重试。", "无法连接到约课平台，请检查网络后重试。"],
      ["BOOKING_AUTH:请先连接约课账户。", "请先连接约课账户。"],
    ]) {
      const gate = deferred<BridgeResult<never>>();
      await mountPage({ bookingConnect: () => gate.promise }, { connected: false });
      fireEvent.change(screen.getByPlaceholderText(T.phonePlaceholder), { target: { value: "13800138000" } });
      fireEvent.click(screen.getByRole("button", { name: T.connect }));
      await flush();
      const busy = screen.getByRole("button", { name: T.connecting }) as HTMLButtonElement;
      expect(busy.disabled).toBe(true);
      expect((screen.getByPlaceholderText(T.phonePlaceholder) as HTMLInputElement).disabled).toBe(true);
      gate.resolve({ ok: false, error });
      await flush();
      expect(screen.getByRole("alert").textContent).toBe(shown);
      expect(screen.getByRole("heading", { name: T.connectTitle })).toBeTruthy();
      cleanup();
    }
  });

  it("an account without an answer to the session query gets no card and cannot book", async () => {
    await mountPage({ bookingSession: () => fail("x") });
    expect(screen.queryByRole("heading", { name: T.connectTitle })).toBeNull();
    expect(bookButtons().every((b) => b.disabled && b.title === T.needConnect)).toBe(true);
  });
});

describe("the week", () => {
  it("lists the open slots of the chosen day with tiers, fees, places and the status line", async () => {
    await mountPage();
    expect(screen.getByText(T.pillOpen).className).toBe("booking__pill booking__pill--on");
    expect(screen.getByText("每周日 08:00-23:00 · 本周已约 1 / 3 次")).toBeTruthy();
    expect(screen.getByText("¥120").parentElement!.textContent).toBe("储值卡余额 ¥120");
    // Today (Wednesday) has open slots, so it is chosen; Monday's only slot is over.
    const wed = dayTab(/今天/);
    expect(wed.getAttribute("aria-selected")).toBe("true");
    expect(wed.textContent).toBe("今天1/72 场可约");
    expect((dayTab(/周一/) as HTMLButtonElement).disabled).toBe(true);
    expect(dayTab(/周一/).textContent).toBe("周一1/5无可约");
    const rows = document.querySelectorAll(".booking__slot");
    expect([...rows].map((r) => r.querySelector(".booking__time")!.textContent)).toEqual(["18:30", "19:00"]);
    expect(rows[0].querySelector(".booking__badge")!.textContent).toBe(T.mine);
    expect(rows[0].querySelector(".booking__price")!.textContent).toBe("¥39");
    expect(rows[1].querySelector(".booking__slotSub")!.textContent).toBe("引导开口场 · 50 分钟 · 剩余 4 位");
    expect(rows[1].querySelector(".booking__price")!.textContent).toBe("¥30");
    fireEvent.click(dayTab(/周四/));
    expect(document.querySelector(".booking__price")!.textContent).toBe(T.free);
    expect(document.querySelector(".booking__tier")!.textContent).toBe("英文互动小队长");
  });

  it("falls back to the first open day, then to Monday with every day disabled", async () => {
    await mountPage({ bookingWeek: () => ok(makeWeek({ slots: [slot({ id: 2, dayOfWeek: 6 }), slot({ id: 3, dayOfWeek: 5 })] })) });
    expect(dayTab(/周六/).getAttribute("aria-selected")).toBe("true");
    cleanup();
    await mountPage({ bookingWeek: () => ok(makeWeek({ slots: [slot({ dayOfWeek: 2 })] })) });
    expect(dayTab(/周一/).getAttribute("aria-selected")).toBe("true");
    const days = within(screen.getByRole("tablist", { name: T.daysLabel })).getAllByRole("tab") as HTMLButtonElement[];
    expect(days.every((d) => d.disabled)).toBe(true);
    expect(screen.getByText(T.weekAllGone)).toBeTruthy();
  });

  it("gives each permission its tooltip and hint", () => {
    const base: WeekViewProps = {
      week: makeWeek(),
      loading: false,
      error: null,
      connected: true,
      selectedDay: 3,
      onSelectDay: () => {},
      onBook: () => {},
      onRefresh: () => {},
      onOpenCustom: () => {},
    };
    const cases: [Partial<WeekViewProps>, boolean, string, string | null][] = [
      [{}, true, "", null],
      [{ connected: false }, false, T.needConnect, null],
      [
        { week: makeWeek({ permission: permission({ canBook: false, weekCount: 3 }) }) },
        false,
        "本周预约已达上限（每周最多 3 次）",
        "本周预约已达上限（每周最多 3 次），下周再来。",
      ],
      [
        { week: makeWeek({ permission: permission({ canBook: false, windowOpen: false, windowLabel: "" }) }) },
        false,
        "预约通道暂未开放",
        "预约通道暂未开放，现在可以先看场次安排。",
      ],
      [
        { week: makeWeek({ permission: permission({ canBook: false, windowOpen: false, windowLabel: "每周日 08:00-23:00" }) }) },
        false,
        "预约通道：每周日 08:00-23:00",
        "预约通道：每周日 08:00-23:00，现在可以先看场次安排。",
      ],
      [{ week: makeWeek({ permission: null }) }, false, "预约通道暂未开放", null],
    ];
    for (const [patch, enabled, tooltip, hint] of cases) {
      render(<WeekView {...base} {...patch} />);
      const button = bookButtons()[0];
      expect(!button.disabled).toBe(enabled);
      expect(button.title).toBe(tooltip);
      expect(document.querySelector(".page__hint")?.textContent ?? null).toBe(hint);
      cleanup();
    }
    render(<WeekView {...base} week={makeWeek({ permission: null, balanceCny: null })} />);
    expect(screen.getByText(T.pillOff)).toBeTruthy();
    expect(document.querySelector(".booking__statusText")).toBeNull();
  });

  it("without a week shows the error with a retry, and the custom lesson link opens the site", async () => {
    const first = deferred<BridgeResult<BookingWeek>>();
    let answer: Promise<BridgeResult<BookingWeek>> = first.promise;
    const fake = await mountPage({ bookingWeek: () => answer });
    expect(screen.getByText(T.weekLoading)).toBeTruthy();
    first.resolve({ ok: false, error: "无法连接到约课平台，请检查网络后重试。" });
    await flush();
    expect(screen.getByText("无法连接到约课平台，请检查网络后重试。")).toBeTruthy();
    answer = ok(makeWeek());
    fireEvent.click(screen.getByRole("button", { name: T.retry }));
    await flush();
    fireEvent.click(screen.getByRole("button", { name: T.customGo }));
    expect(argsOf(fake, "bookingOpenSite")).toEqual([["/quick"]]);
  });

  it("a null permission turns the account not connected only when the session agrees", async () => {
    for (const [later, card] of [
      [true, false],
      [false, true],
    ]) {
      const sessions = [true, later];
      const gate = deferred<BridgeResult<BookingWeek>>();
      await mountPage({
        bookingSession: () => ok({ connected: sessions.shift()!, email: null }),
        bookingWeek: () => gate.promise,
      });
      gate.resolve({ ok: true, data: makeWeek({ permission: null }) });
      await flush();
      expect(screen.queryByRole("heading", { name: T.connectTitle }) !== null).toBe(card);
      // No reason line: the week itself did not fail.
      if (card) expect(document.querySelectorAll(".booking__connect .booking__muted").length).toBe(1);
      cleanup();
    }
  });
});

describe("the booking form", () => {
  it("chooses the wallet when the balance covers the fee and otherwise disables it", async () => {
    const cases: [number | null, boolean, string, string][] = [
      [30, true, "储值卡余额 ¥30，立即完成预约", "余额支付 ¥30"],
      [29.99, false, "储值卡余额 ¥29.99，不足本次费用", "去支付 ¥30"],
      [null, false, T.walletUnknown, "去支付 ¥30"],
    ];
    for (const [balanceCny, eligible, desc, label] of cases) {
      await mountPage({ bookingWeek: () => ok(makeWeek({ balanceCny })) });
      await openDialogFor(/今天/);
      const radios = within(dialog()).getAllByRole("radio") as HTMLInputElement[];
      expect(radios.map((r) => r.checked)).toEqual([eligible, !eligible, false]);
      expect(radios[0].disabled).toBe(!eligible);
      expect(screen.getByText(desc)).toBeTruthy();
      expect(submitButton().textContent).toBe(label);
      cleanup();
    }
  });

  it("books a free slot with the method free and shows the meeting hint", async () => {
    const fake = await mountPage({ bookingBook: () => ok<BookResult>({ done: true, message: "预约完成", outTradeNo: null, amountCny: null }) });
    await openDialogFor(/周四/);
    expect(screen.getByRole("heading", { name: "预约 · 英文互动小队长" })).toBeTruthy();
    expect(document.querySelector(".booking__when")!.textContent).toBe("周四 1/8 19:30 · 50 分钟免费");
    expect(screen.queryByText(T.methods)).toBeNull();
    expect(submitButton().textContent).toBe(T.submitFree);
    fillForm();
    expect(submitButton().disabled).toBe(false);
    fireEvent.click(submitButton());
    await flush();
    expect(argsOf(fake, "bookingBook")).toEqual([
      [{ slotId: 14, childName: "小雨", childAccount: "xiaoyu01", contactPhone: " 13800138000 ", method: "free" }],
    ]);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByRole("status").textContent).toBe(T.bookedLong);
    expect(fake.called("bookingWeek")).toBe(2);
    await flush(4_200);
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("pays from the wallet and shows the platform's message", async () => {
    const message = "预约完成，已从储值卡扣除 ¥30.00，余额 ¥90.00";
    const fake = await mountPage({ bookingBook: () => ok<BookResult>({ done: true, message, outTradeNo: null, amountCny: null }) });
    await openDialogFor(/今天/);
    fillForm();
    fireEvent.click(submitButton());
    await flush();
    expect(argsOf(fake, "bookingBook")[0][0]).toMatchObject({ slotId: 11, method: "wallet" });
    expect(screen.getByRole("status").textContent).toBe(message);
  });

  it("needs the three fields and the promise, and keeps the last form for the next dialog", async () => {
    const fake = await mountPage({ bookingBook: () => fail("无法连接到约课平台，请检查网络后重试。") });
    await openDialogFor(/今天/);
    fillForm({ childName: "小雨", childAccount: "  ", contactPhone: "138" });
    expect(submitButton().disabled).toBe(true);
    fireEvent.change(screen.getByLabelText(T.childAccount), { target: { value: "xiaoyu01" } });
    expect(submitButton().disabled).toBe(false);
    fireEvent.click(screen.getByRole("button", { name: T.promiseLink }));
    expect(argsOf(fake, "bookingOpenSite")).toEqual([["/promise"]]);
    fireEvent.click(submitButton());
    await flush();
    expect(within(dialog()).getByRole("alert").textContent).toBe("无法连接到约课平台，请检查网络后重试。");
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    await openDialogFor(/周五/);
    expect((screen.getByLabelText(T.childName) as HTMLInputElement).value).toBe("小雨");
    expect((screen.getByLabelText(T.childAccount) as HTMLInputElement).value).toBe("xiaoyu01");
    expect((screen.getByLabelText(T.contactPhone) as HTMLInputElement).value).toBe("138");
    expect((screen.getByRole("checkbox") as HTMLInputElement).checked).toBe(false);
    fireEvent.click(document.querySelector(".modal__scrim")!);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("a double click sends one booking", async () => {
    const gate = deferred<BridgeResult<BookResult>>();
    const fake = await mountPage({ bookingBook: () => gate.promise });
    await openDialogFor(/今天/);
    fillForm();
    const button = submitButton();
    fireEvent.click(button);
    fireEvent.click(button);
    fireEvent.submit(button.closest("form")!);
    await flush();
    expect(submitButton().textContent).toBe(T.submitting);
    expect((screen.getByLabelText(T.childName) as HTMLInputElement).disabled).toBe(true);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.getByRole("dialog")).toBeTruthy();
    gate.resolve({ ok: true, data: { done: true, message: "预约完成", outTradeNo: null, amountCny: null } });
    await flush();
    expect(fake.called("bookingBook")).toBe(1);
  });

  it("an answer without an order number says what the platform said", async () => {
    await mountPage({ bookingBook: () => ok<BookResult>({ done: false, message: "已打开支付页面，付款完成后回到这里", outTradeNo: null, amountCny: null }) });
    await openDialogFor(/今天/);
    fillForm();
    fireEvent.click(submitButton());
    await flush();
    expect(within(dialog()).getByRole("alert").textContent).toBe("已打开支付页面，付款完成后回到这里");
  });

  it("an auth error closes the dialog and brings back the connect card", async () => {
    await mountPage({ bookingBook: () => fail(AUTH_LOST) });
    await openDialogFor(/今天/);
    fillForm();
    fireEvent.click(submitButton());
    await flush();
    expect(screen.queryByRole("dialog")).toBeNull();
    const card = document.querySelector(".booking__connect")!;
    expect(within(card as HTMLElement).getByText(AUTH_LOST_TEXT)).toBeTruthy();
    expect(bookButtons().every((b) => b.disabled && b.title === T.needConnect)).toBe(true);
  });
});

describe("paying in the browser", () => {
  async function startPaying(payStatus: AppBridge["bookingPayStatus"], overrides: Partial<AppBridge> = {}) {
    const fake = await mountPage({
      bookingBook: () => ok<BookResult>({ done: false, message: "已打开支付页面，付款完成后回到这里", outTradeNo: "T100", amountCny: 49 }),
      bookingPayStatus: payStatus,
      ...overrides,
    });
    await openDialogFor(/周五/);
    fireEvent.click(screen.getByText(T.alipayTitle));
    fillForm();
    expect(submitButton().textContent).toBe("去支付 ¥49");
    fireEvent.click(submitButton());
    await flush();
    return fake;
  }

  it("polls every three seconds until paid, and cannot be closed meanwhile", async () => {
    const answers: PayStatus[] = [
      { status: "pending", paid: false },
      { status: "", paid: false },
      { status: "paid", paid: true },
    ];
    let n = 0;
    const fake = await startPaying(() => (n++ === 1 ? fail("连接约课平台超时，请检查网络后重试。") : ok(answers.shift()!)));
    expect(argsOf(fake, "bookingBook")[0][0]).toMatchObject({ slotId: 15, method: "alipay" });
    expect(screen.getByRole("heading", { name: T.payingTitle })).toBeTruthy();
    expect(screen.getByText(T.payingNote, { exact: false }).textContent).toBe("应付 ¥49。" + T.payingNote);
    expect(fake.called("bookingPayStatus")).toBe(0);
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.click(document.querySelector(".modal__scrim")!);
    expect(screen.getByRole("dialog")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: T.reopenPay }));
    expect(argsOf(fake, "bookingReopenPay")).toEqual([["T100"]]);
    await flush(2_999);
    expect(fake.called("bookingPayStatus")).toBe(0);
    await flush(1);
    expect(argsOf(fake, "bookingPayStatus")).toEqual([["T100"]]);
    await flush(3_000); // a network failure: keep going
    await flush(3_000);
    expect(screen.getByRole("dialog")).toBeTruthy();
    await flush(3_000);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByRole("status").textContent).toBe(T.paidLong);
    expect(fake.called("bookingWeek")).toBe(2);
    await flush(9_000);
    expect(fake.called("bookingPayStatus")).toBe(4);
  });

  it("an expired or cancelled order returns to the form with its values", async () => {
    for (const status of ["expired", "cancelled"]) {
      await startPaying(() => ok({ status, paid: false }));
      await flush(3_000);
      expect(within(dialog()).getByRole("alert").textContent).toBe(T.orderExpired);
      expect((screen.getByLabelText(T.childName) as HTMLInputElement).value).toBe("小雨");
      cleanup();
    }
  });

  it("cancelling the order drops the payment whatever the answer", async () => {
    const fake = await startPaying(() => ok({ status: "pending", paid: false }), {
      bookingCancelOrder: () => fail("无法连接到约课平台，请检查网络后重试。"),
    });
    const cancel = screen.getByRole("button", { name: T.cancelOrder });
    fireEvent.click(cancel);
    fireEvent.click(cancel);
    await flush();
    expect(argsOf(fake, "bookingCancelOrder")).toEqual([["T100"]]);
    expect(screen.queryByRole("alert")).toBeNull();
    expect((screen.getByLabelText(T.childAccount) as HTMLInputElement).value).toBe("xiaoyu01");
    await flush(9_000);
    expect(fake.called("bookingPayStatus")).toBe(0);
  });

  it("never overlaps status requests and stops when the page goes", async () => {
    const gate = deferred<BridgeResult<PayStatus>>();
    const fake = await startPaying(() => gate.promise);
    await flush(12_000);
    expect(fake.called("bookingPayStatus")).toBe(1);
    gate.resolve({ ok: true, data: { status: "pending", paid: false } });
    await flush(3_000);
    expect(fake.called("bookingPayStatus")).toBe(2);
    cleanup();
    await flush(30_000);
    expect(fake.called("bookingPayStatus")).toBe(2);
    expect(fake.called("bookingCancelOrder")).toBe(0);
  });

  it("losing the booking login while paying closes the dialog and shows the card", async () => {
    await startPaying(() => fail(AUTH_LOST));
    await flush(3_000);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByText(AUTH_LOST_TEXT)).toBeTruthy();
  });
});

describe("my bookings", () => {
  const mineAt = (id: number, dayOfWeek: number, startTime: string, patch: Partial<MyBooking> = {}) =>
    booking({ id, dayOfWeek, startTime, ...patch });

  async function openMine(items: MyBooking[], overrides: Partial<AppBridge> = {}, connected = true) {
    const fake = await mountPage({ bookingMine: () => ok(items), ...overrides }, { connected });
    fireEvent.click(screen.getByRole("tab", { name: T.tabMine }));
    await flush();
    return fake;
  }

  it("splits upcoming and ended at one hour after the start, with links and passwords", async () => {
    const ended = Array.from({ length: 12 }, (_, i) => mineAt(100 + i, 2, `1${i % 10}:00`, { weekStart: i < 10 ? WEEK_START : "2025-12-29" }));
    const fake = await openMine([
      mineAt(1, 3, "09:01", { meetingUrl: "https://meeting.tencent.com/dm/abc", channelPassword: "8642" }),
      mineAt(2, 3, "08:59"),
      mineAt(3, 5, "19:00", { feeCny: null }),
      mineAt(4, 5, "later"),
      ...ended,
    ]);
    const [upcoming, past] = [...document.querySelectorAll(".page__section")] as HTMLElement[];
    const upRows = upcoming.querySelectorAll(".booking__slot");
    expect(within(upcoming).getByText(T.upcoming)).toBeTruthy();
    expect([...upRows].map((r) => r.querySelector(".booking__time")!.textContent)).toEqual(["周三 1/709:01", "周五 1/919:00"]);
    expect(upRows[0].querySelector(".booking__slotSub")!.textContent).toBe("小雨 · 实付 ¥30 · 频道密码 8642");
    expect(upRows[0].querySelector("[data-selectable]")!.textContent).toBe("8642");
    expect(upRows[1].querySelector(".booking__slotSub")!.textContent).toBe("小雨 · 免费");
    expect(within(upRows[1] as HTMLElement).queryByRole("button", { name: T.meeting })).toBeNull();
    fireEvent.click(within(upRows[0] as HTMLElement).getByRole("button", { name: T.meeting }));
    expect(argsOf(fake, "bookingOpenMeeting")).toEqual([["https://meeting.tencent.com/dm/abc"]]);
    const pastRows = past.querySelectorAll(".booking__slot");
    expect(pastRows.length).toBe(10);
    expect(pastRows[0].querySelector(".booking__time")!.textContent).toBe("周三 1/708:59");
    expect(pastRows[0].className).toContain("booking__slot--past");
    expect(within(past).queryAllByRole("button")).toEqual([]);
  });

  it("shows its not-connected and loading lines, and an empty upcoming list", async () => {
    await openMine([], {}, false);
    expect(screen.getByText(T.mineNotConnected)).toBeTruthy();
    cleanup();
    await openMine([], { bookingMine: () => fail("无法连接到约课平台，请检查网络后重试。") });
    expect(screen.getByText(T.mineLoading)).toBeTruthy();
    cleanup();
    await openMine([]);
    expect(screen.getByText(T.upcomingNone)).toBeTruthy();
    expect(screen.queryByText(T.ended)).toBeNull();
  });

  it("cancels a paid booking through the refund dialog, once", async () => {
    const gate = deferred<BridgeResult<CancelResult>>();
    const fake = await openMine([mineAt(7, 5, "19:00")], {
      bookingCancel: (_id: number, confirm: boolean) =>
        confirm
          ? gate.promise
          : ok(
              cancelAnswer({
                done: false,
                message: "付费预约取消需确认退款规则",
                needsConfirm: true,
                originalFeeCny: 30,
                feeDeductionCny: 0.18,
                refundAmountCny: null,
              }),
            ),
    });
    fireEvent.click(screen.getByRole("button", { name: T.cancelBooking }));
    await flush();
    const refund = screen.getByRole("dialog", { name: T.refundTitle });
    expect(within(refund).getByText("外教带玩 · 周五 19:00")).toBeTruthy();
    expect([...refund.querySelectorAll(".kv")].map((r) => r.textContent)).toEqual([
      "实付¥30",
      "手续费（0.6%）−¥0.18",
      "预计退回¥0",
    ]);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.getByRole("dialog")).toBeTruthy();
    const confirm = within(refund).getByRole("button", { name: T.refundConfirm });
    fireEvent.click(confirm);
    fireEvent.click(confirm);
    await flush();
    expect((within(refund).getByRole("button", { name: T.refundRunning }) as HTMLButtonElement).disabled).toBe(true);
    gate.resolve({ ok: true, data: cancelAnswer({ message: "已取消预约" }) });
    await flush();
    expect(argsOf(fake, "bookingCancel")).toEqual([
      [7, false],
      [7, true],
    ]);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByRole("status").textContent).toBe("已取消预约");
    expect(fake.called("bookingMine")).toBe(2);
    expect(fake.called("bookingWeek")).toBe(2);
  });

  it("keeping the booking sends nothing; errors show above the lists; auth loss shows the card", async () => {
    let answer: Promise<BridgeResult<CancelResult>> = ok(cancelAnswer({ done: false, needsConfirm: true, originalFeeCny: 30 }));
    const fake = await openMine([mineAt(7, 5, "19:00")], { bookingCancel: () => answer });
    fireEvent.click(screen.getByRole("button", { name: T.cancelBooking }));
    await flush();
    fireEvent.click(screen.getByRole("button", { name: T.refundKeep }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(fake.called("bookingCancel")).toBe(1);
    answer = fail("连接约课平台超时，请检查网络后重试。");
    fireEvent.click(screen.getByRole("button", { name: T.cancelBooking }));
    await flush();
    expect(screen.getByRole("alert").textContent).toBe("连接约课平台超时，请检查网络后重试。");
    answer = fail(AUTH_LOST);
    fireEvent.click(screen.getByRole("button", { name: T.cancelBooking }));
    await flush();
    expect(screen.getByText(T.mineNotConnected)).toBeTruthy();
    expect(screen.getByText(AUTH_LOST_TEXT)).toBeTruthy();
  });
});
