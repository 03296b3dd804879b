#!/bin/sh
# Installs the program for the current user, without root, from the unpacked release archive this script
# is in; `install.sh --uninstall` removes what it added. The layout is the one the updater keeps
# (docs/updates.md):
#   ${XDG_DATA_HOME:-~/.local/share}/zelk-solen/versions/<version>/   this archive's tree
#   ${XDG_DATA_HOME:-~/.local/share}/zelk-solen/current -> versions/<version>
# and a desktop entry in ${XDG_DATA_HOME:-~/.local/share}/applications that names the stable
# .../zelk-solen/current/bin/zelk-solen and handles zelksolen: links.
set -eu
umask 022

app_id=com.zelksolen.desktop
entry_name="$app_id.desktop"
scheme=x-scheme-handler/zelksolen
product="Zelk Solen"

fail() {
	printf 'install.sh: %s\n' "$*" >&2
	exit 1
}

usage() {
	printf 'usage: %s [--uninstall]\n' "$0" >&2
	exit 2
}

# The user's directories, as the program resolves them: an XDG variable counts only when absolute.
[ -n "${HOME:-}" ] || fail "HOME is not set"
case "${XDG_DATA_HOME:-}" in
/*) data_home=$XDG_DATA_HOME ;;
*) data_home=$HOME/.local/share ;;
esac
case "${XDG_CONFIG_HOME:-}" in
/*) config_home=$XDG_CONFIG_HOME ;;
*) config_home=$HOME/.config ;;
esac
root=$data_home/zelk-solen
applications=$data_home/applications
entry=$applications/$entry_name
stable_program=$root/current/bin/zelk-solen

case "$root" in
*[[:cntrl:]]*) fail "the data directory $data_home holds a control character" ;;
esac

# A directory of the user's, made when missing and refused when it is someone else's. The install's own
# directories (`own_directory`) are refused as links too, so nothing written below them can land outside
# the user's directories; the user's may be links of theirs.
user_directory() {
	[ -d "$1" ] || [ ! -e "$1" ] || fail "$1 is not a directory"
	mkdir -p -- "$1"
	[ -O "$1" ] || fail "$1 does not belong to $(id -un)"
}
own_directory() {
	[ ! -L "$1" ] || fail "$1 is a link, not a directory of the install"
	user_directory "$1"
	[ ! -L "$1" ] || fail "$1 is a link, not a directory of the install"
}

# Writes standard input to `$1` by renaming a new file over it: a link planted there is replaced, not
# followed.
write_file() {
	tmp=$(mktemp "$(dirname -- "$1")/.zelk-solen-XXXXXXXX")
	if ! cat >"$tmp" || ! chmod 0644 "$tmp" || ! mv -fT -- "$tmp" "$1"; then
		rm -f -- "$tmp"
		fail "cannot write $1"
	fi
}

# Takes the lock the updater takes on the install's directory, so that the two never write at once.
lock_root() {
	exec 9<"$root"
	if command -v flock >/dev/null 2>&1; then
		flock -w 60 9 || fail "$root is locked by an update under way"
	fi
}

# The Exec= value that starts `$1` with a link argument: quoted for the entry's command line ('"', '`',
# '$' and '\' escaped, '%' doubled), then '\' escaped again as a string value.
exec_value() {
	quoted=$(printf '%s' "$1" | sed -e 's/[\\"`$]/\\&/g' -e 's/%/%%/g' -e 's/\\/\\\\/g')
	printf '"%s" %%u' "$quoted"
}

# Drops our entry from the scheme's handlers in a mimeapps.list, and the file when nothing else is left.
forget_handler() {
	list=$1
	[ -f "$list" ] && [ ! -L "$list" ] || return 0
	awk -v key="$scheme" -v id="$entry_name" '
		{
			eq = index($0, "=")
			if (eq > 0 && substr($0, 1, eq - 1) == key) {
				n = split(substr($0, eq + 1), ids, ";")
				kept = ""
				for (i = 1; i <= n; i++)
					if (ids[i] != "" && ids[i] != id)
						kept = kept ids[i] ";"
				if (kept == "")
					next
				$0 = key "=" kept
			}
			print
		}' "$list" | write_file "$list"
	# Group headers and blank lines only: a file we made.
	if ! grep -qv -e '^\[.*\]$' -e '^[[:space:]]*$' "$list"; then
		rm -f -- "$list"
	fi
}

refresh_desktop_database() {
	if command -v update-desktop-database >/dev/null 2>&1 && [ -d "$applications" ]; then
		update-desktop-database -q "$applications" || true
		# A cache of nothing is ours to remove.
		cache=$applications/mimeinfo.cache
		if [ -f "$cache" ] && ! grep -qv -e '^\[MIME Cache\]$' -e '^[[:space:]]*$' "$cache"; then
			rm -f -- "$cache"
		fi
	fi
}

uninstall() {
	if [ -f "$entry" ] || [ -L "$entry" ]; then
		rm -f -- "$entry"
	fi
	forget_handler "$config_home/mimeapps.list"
	forget_handler "$applications/mimeapps.list"
	# A launch-at-login entry the program wrote for this install would start nothing once it is gone.
	autostart=$config_home/autostart/$entry_name
	if [ -f "$autostart" ] && [ ! -L "$autostart" ] && grep -qF "$stable_program" "$autostart"; then
		rm -f -- "$autostart"
	fi
	if [ -L "$root" ]; then
		fail "$root is a link, not the install: left as it is"
	fi
	if [ -d "$root" ]; then
		lock_root
		rm -rf -- "$root"
	fi
	refresh_desktop_database
	rmdir -- "$applications" 2>/dev/null || true
	printf '%s is uninstalled (its settings and data in your directories stay).\n' "$product"
}

install() {
	source_dir=$(CDPATH='' cd -P -- "$(dirname -- "$0")" && pwd)
	program=$source_dir/bin/zelk-solen
	[ -x "$program" ] || fail "$program is missing: run the install.sh of an unpacked release archive"
	# The program names its own version, as the updater asks it; a program that cannot start is refused.
	answer=$("$program" --version) || fail "$program does not start: are its libraries installed?"
	version=${answer#"$product "}
	case "$version" in
	"$answer" | "" | [!0-9]* | *[!0-9A-Za-z.+-]*) fail "$program answers an unexpected version: $answer" ;;
	esac

	user_directory "$data_home"
	own_directory "$root"
	own_directory "$root/versions"
	lock_root

	previous=$(readlink "$root/current" 2>/dev/null || true)
	previous=${previous#versions/}
	incoming=$(mktemp -d "$root/versions/.incoming-XXXXXXXXXXXXXXXX")
	if ! cp -RP -- "$source_dir/." "$incoming/" || ! chmod 0755 "$incoming"; then
		rm -rf -- "$incoming"
		fail "cannot copy the program into $root/versions"
	fi
	target=$root/versions/$version
	if [ -e "$target" ] || [ -L "$target" ]; then
		# The same version again: the copy replaces it once `current` no longer needs it.
		stale=$(mktemp -d "$root/versions/.incoming-XXXXXXXXXXXXXXXX")
		mv -T -- "$target" "$stale/tree"
	fi
	mv -T -- "$incoming" "$target"
	link=$(mktemp -u "$root/.current-XXXXXXXXXXXXXXXX")
	ln -s -- "versions/$version" "$link"
	mv -fT -- "$link" "$root/current"
	if [ -n "${stale:-}" ]; then
		rm -rf -- "$stale"
	fi
	# As after an update: the version that ran before goes once this one has started.
	if [ -n "$previous" ] && [ "$previous" != "$version" ]; then
		printf '{"version": "%s", "previous": "%s"}\n' "$version" "$previous" | write_file "$root/pending-update"
	fi

	user_directory "$applications"
	# The archive's entry, naming the stable program and an icon file of the install ('\' escaped in a
	# string value).
	exec_line="Exec=$(exec_value "$stable_program")"
	icon_line="Icon=$(printf '%s' "$root/current/share/icons/hicolor/256x256/apps/$app_id.png" | sed 's/\\/\\\\/g')"
	export exec_line icon_line
	awk '/^Exec=/ { print ENVIRON["exec_line"]; next } /^Icon=/ { print ENVIRON["icon_line"]; next } { print }' \
		"$target/share/applications/$entry_name" | write_file "$entry"
	refresh_desktop_database
	if command -v xdg-mime >/dev/null 2>&1; then
		xdg-mime default "$entry_name" "$scheme" || printf 'install.sh: cannot make %s the handler of zelksolen: links\n' "$product" >&2
	else
		printf 'install.sh: xdg-mime is missing: zelksolen: links will not open %s\n' "$product" >&2
	fi
	printf '%s %s is installed: %s\n' "$product" "$version" "$stable_program"
}

case "${1:-}" in
"") install ;;
--uninstall) uninstall ;;
*) usage ;;
esac
