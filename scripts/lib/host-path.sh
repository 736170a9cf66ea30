# Sourced by the demo scripts that drive the stand-in extension host.
#
#   host_path PATH   PATH as the host's commands take it: in double quotes,
#                    a quote or backslash inside escaped with a backslash,
#                    so a path with spaces (a checkout in "~/내 작업") stays
#                    one argument.

host_path() {
  local path=${1//\\/\\\\}
  path=${path//\"/\\\"}
  printf '"%s"' "$path"
}
