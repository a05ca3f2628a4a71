"use strict";
// Signs in and opens the floor; the session lives in a cookie the page
// cannot read.
document.getElementById("login-form").addEventListener("submit", async (event) => {
  event.preventDefault();
  const error = document.getElementById("login-error");
  const button = document.getElementById("login-submit");
  error.textContent = "";
  button.disabled = true;
  try {
    const reply = await fetch("/login", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({
        user: document.getElementById("login-user").value,
        password: document.getElementById("login-password").value,
      }),
    });
    if (reply.ok) {
      location.replace("/");
      return;
    }
    const body = await reply.json().catch(() => ({}));
    error.textContent = body.error || reply.statusText;
  } catch (e) {
    error.textContent = String(e);
  } finally {
    button.disabled = false;
  }
});
