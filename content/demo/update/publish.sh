#!/usr/bin/env bash
# Publishes the demo's signed update and points a copy of the demo content at it:
#   publish.sh LUAHOST CONTENT_COPY OUT_DIR [GAME_SERVER STAT_SERVER]
# Makes a signing key pair (OUT_DIR/keys, never served), builds update packages 4 and 5 from the
# folders beside this script, writes version.txt and the server configuration into OUT_DIR/cdn, signs
# what is downloaded, starts `luahost serve` on a free loopback port (its pid in OUT_DIR/serve.pid)
# and adds the deployment keys to CONTENT_COPY/settings.json.
set -euo pipefail
bin="$1" content="$2" out="$3" game_server="${4:-}" stat_server="${5:-}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
mkdir -p "$out/keys" "$out/cdn"
public_key="$("$bin" keygen --secret "$out/keys/content_signing.key" 2>/dev/null)"

kb() { echo $(( ($(stat -c %s "$1") + 1023) / 1024 )); }
manifest="$out/cdn/version.txt"
echo "versionNum|zipName|isMandatory|zipSize|gameVersion" >"$manifest"
# Lines 1 to 3 describe the packaged content (version 3), so line k describes package k.
for v in 1 2 3; do echo "$v|$v|1|1|1.0.0.1" >>"$manifest"; done
for v in 4 5; do
  (cd "$here/$v" && zip -qr -X "$out/cdn/$v.zip" .)
  echo "$v|$v|1|$(kb "$out/cdn/$v.zip")|1.0.0.$((v - 2))" >>"$manifest"
done
"$bin" sign --key "$out/keys/content_signing.key" "$manifest" "$out/cdn/4.zip" "$out/cdn/5.zip" >/dev/null
echo ok >"$out/cdn/probe.txt"

"$bin" serve "$out/cdn" --port 0 >"$out/serve.out" 2>"$out/serve.log" &
echo $! >"$out/serve.pid"
for _ in $(seq 100); do grep -q "^serving" "$out/serve.out" 2>/dev/null && break; sleep 0.05; done
base="$(sed -n 's/^serving .* at \(http:.*\)$/\1/p' "$out/serve.out")"
[ -n "$base" ] || { echo "publish.sh: luahost serve did not start" >&2; exit 1; }

entry="{\"version\": \"v1.0.0.1\", \"webserver\": \"$game_server\", \"statserver\": \"$stat_server\", \"update\": false, \"app_url\": \"\", \"cdn\": [\"$base\"]}"
echo "{\"game\": \"demo\", \"android\": [$entry], \"ios\": [$entry]}" >"$out/cdn/server_config.json"
"$bin" sign --key "$out/keys/content_signing.key" "$out/cdn/server_config.json" >/dev/null

# The copy's settings gain the addresses and the public key (its last line is the closing brace).
keys="\"server_config_urls\": [\"${base}server_config.json\", \"${base}server_config.json\", \"${base}server_config.json\"],"
keys+=" \"probe_url\": \"${base}probe.txt\", \"web_url\": \"$base\", \"content_public_key\": \"$public_key\""
sed -i '${/^}[[:space:]]*$/d}' "$content/settings.json"
sed -i '$ s/[[:space:]]*$/,/' "$content/settings.json"
printf '  %s\n}\n' "$keys" >>"$content/settings.json"
echo "$base"
