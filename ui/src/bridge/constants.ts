import type { RemoteConfig } from "./types";

export const defaultRemoteConfig: RemoteConfig = Object.freeze({
  features: Object.freeze({ optimize: true, booking: true, checkin: true, installer: true }),
  maintenance: Object.freeze({ enabled: false, message: "" }),
  disclaimer: null,
}) as RemoteConfig;

export const BOOKING_AUTH_PREFIX = "BOOKING_AUTH:";
