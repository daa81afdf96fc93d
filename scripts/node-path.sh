# Sourced by the scripts after scripts/setup.sh: when set-up installed the pinned Node.js for the
# page tools (scripts/node/), puts it and its npm first on the PATH. The binary stays in its own
# package's folder: npm links no command named node into node_modules/.bin.
for pinned_node_dir in "$PWD"/scripts/node/node_modules/node-linux-*/bin; do
  if [ -x "$pinned_node_dir/node" ]; then
    export PATH="$pinned_node_dir:$PWD/scripts/node/node_modules/.bin:$PATH"
    # Debian's npm reads the machine's npm settings (registry, proxy, certificates) from
    # /etc/npmrc; the pinned npm would look beside its own Node.js instead.
    if [ -z "${NPM_CONFIG_GLOBALCONFIG:-}${npm_config_globalconfig:-}" ] && [ -f /etc/npmrc ]; then
      export NPM_CONFIG_GLOBALCONFIG=/etc/npmrc
    fi
  fi
done
unset pinned_node_dir
