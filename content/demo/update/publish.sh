#!/usr/bin/env bash
# Publishes the demo's signed update and points a copy of the demo content at it:
#   publish.sh LUAHOST CONTENT_COPY OUT_DIR [GAME_SERVER STAT_SERVER]
# Makes a signing key pair (OUT_DIR/keys, never served), publishes two releases into OUT_DIR/cdn with
# `luahost publish` (release 4: the demo content with the folder 4 beside this script laid over it;
# release 5: release 4 with the folder 5 over it, and the scene hotfix archives s1 and s2), writes
# and signs the server configuration, starts `luahost serve` on a free loopback port (its pid in
# OUT_DIR/serve.pid) and adds the deployment keys to CONTENT_COPY/settings.json.
set -euo pipefail
bin="$1" content="$2" out="$3" game_server="${4:-}" stat_server="${5:-}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
shipped="$(cd "$here/.." && pwd)" hotfixes="$(cd "$here/../../demo-hotfix" && pwd)"
mkdir -p "$out/keys" "$out/cdn" "$out/releases"
public_key="$("$bin" keygen --secret "$out/keys/content_signing.key" 2>/dev/null)"

# The content trees of the two releases, as a team keeps them: the shipped content with changes.
rm -rf "$out/releases/4" "$out/releases/5"
cp -r "$shipped" "$out/releases/4" && cp -r "$here/4/." "$out/releases/4/"
cp -r "$out/releases/4" "$out/releases/5" && cp -r "$here/5/." "$out/releases/5/"
key="$out/keys/content_signing.key"
"$bin" publish --from "$shipped" --to "$out/releases/4" --cdn "$out/cdn" --key "$key" \
  --game-version 1.0.0.2 --mandatory --quiet >/dev/null
"$bin" publish --from "$out/releases/4" --to "$out/releases/5" --cdn "$out/cdn" --key "$key" \
  --game-version 1.0.0.3 --mandatory --hotfix "s1=$hotfixes/s1" --hotfix "s2=$hotfixes/s2" --quiet >/dev/null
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
