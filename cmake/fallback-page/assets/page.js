// Stand-in page while the web UI is not built: shows the version the backend reports.
const note = document.getElementById("note");
const shell = window.__OVIX_SHELL__;
document.documentElement.dataset.booted = "1";
if (shell) {
  shell.invoke("app_info").then(
    (info) => { note.textContent = "v" + (info && info.version ? info.version : "—"); },
    (err) => { note.textContent = String(err); },
  );
} else {
  note.textContent = "—";
}
