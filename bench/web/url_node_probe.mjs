// The url-probe protocol over Node.js's URL, for whole-process comparisons: one JSON array per
// input line, ["input"] or ["input", "base"]; one JSON object per output line.
import { readFileSync, writeSync } from "node:fs";

const keys = ["href", "origin", "protocol", "username", "password", "host", "hostname", "port",
              "pathname", "search", "hash"];
const out = [];
for (const line of readFileSync(0, "utf8").split("\n")) {
  if (line === "") continue;
  let request;
  try {
    request = JSON.parse(line);
  } catch (e) {
    out.push(JSON.stringify({ error: `not JSON: ${e.message}` }));
    continue;
  }
  if (!Array.isArray(request) || request.length < 1 || request.length > 2 ||
      request.some((item) => typeof item !== "string")) {
    out.push(JSON.stringify({ error: "expected [\"input\"] or [\"input\", \"base\"]" }));
    continue;
  }
  let url;
  try {
    url = new URL(...request);
  } catch {
    out.push('{"failure":true}');
    continue;
  }
  const result = {};
  for (const key of keys) result[key] = url[key];
  out.push(JSON.stringify(result));
}
out.push("");
writeSync(1, out.join("\n"));
