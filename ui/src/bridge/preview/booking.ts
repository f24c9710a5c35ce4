import type { AppBridge } from "../types";
import { ok, sampleBookings, sampleWeek } from "./data";
import { waiter, type Timers } from "./timers";

type BookingCommands = Pick<
  AppBridge,
  | "bookingSession"
  | "bookingConnect"
  | "bookingWeek"
  | "bookingBook"
  | "bookingPayStatus"
  | "bookingReopenPay"
  | "bookingCancelOrder"
  | "bookingMine"
  | "bookingCancel"
  | "bookingOpenSite"
  | "bookingOpenMeeting"
>;

// A connected booking account with this week's sample slots; nothing is really booked.
export function bookingCommands(timers: Timers): BookingCommands {
  const wait = waiter(timers);
  return {
    bookingSession: async () => ok({ connected: true, email: "student@example.com" }),
    bookingConnect: async () => {
      await wait(500);
      return ok({ connected: true, email: "student@example.com" });
    },
    bookingWeek: async () => {
      await wait(300);
      return ok(sampleWeek());
    },
    bookingBook: async (req) => {
      await wait(500);
      if (req.method === "alipay" || req.method === "wxpay") {
        return ok({ done: false, message: "已打开支付页面（预览）", outTradeNo: "PREVIEW202601010001", amountCny: 49 });
      }
      return ok({ done: true, message: "预约完成（预览，未真正提交）", outTradeNo: null, amountCny: null });
    },
    bookingPayStatus: async () => ok({ status: "pending", paid: false }),
    bookingReopenPay: async () => ok(null),
    bookingCancelOrder: async () => ok(null),
    bookingMine: async () => ok(sampleBookings()),
    bookingCancel: async () =>
      ok({
        done: false,
        message: "付费预约取消需确认退款规则",
        needsConfirm: true,
        originalFeeCny: 30,
        feeDeductionCny: 0.18,
        refundAmountCny: 29.82,
      }),
    bookingOpenSite: async () => ok(null),
    bookingOpenMeeting: async () => ok(null),
  };
}
