# Sourced by the scripts after scripts/setup.sh: when set-up installed the pinned Node.js for the
# page tools (scripts/node/), puts it and its npm first on the PATH.
if [ -x "$PWD/scripts/node/node_modules/.bin/node" ]; then
  export PATH="$PWD/scripts/node/node_modules/.bin:$PATH"
  # Debian's npm reads the machine's npm settings (registry, proxy, certificates) from
  # /etc/npmrc; the pinned npm would look beside its own Node.js instead.
  if [ -z "${NPM_CONFIG_GLOBALCONFIG:-}${npm_config_globalconfig:-}" ] && [ -f /etc/npmrc ]; then
    export NPM_CONFIG_GLOBALCONFIG=/etc/npmrc
  fi
fi
