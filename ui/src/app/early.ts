// Imported first by the entry module, so the fatal-error handlers exist before any other page code runs.
import { installGlobalErrorHandlers } from "./boot-error";

installGlobalErrorHandlers();
