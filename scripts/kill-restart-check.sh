#!/usr/bin/env bash
# Kills headless autoplay runs with SIGKILL at random moments, all on one data folder, and checks
# after each restart that the saves hold exactly what the printed level lines credited: a level
# is paid once or not at all (then played again), and the player level moves with its coins.
#
#   scripts/kill-restart-check.sh [ROUNDS] [PROGRAM] [SECONDS]
#
# (defaults: 40 runs of build/debug/app/varnhold/varnhold.) Odd runs are killed at a moment drawn
# uniformly from 0.3 s to SECONDS (20) of real time; even runs aim at a level's end: up to 1.5 s of
# real time after the game-over panel opens, while its coins fly and the next level loads.
#
# Each run's first progress line ("player level 3, Level_3, 512 coins", 5 s of game time in,
# before its first level ends) shows what it started from; the level lines of every run before
# it say what that must be. Prints the figures and exits 1 on any mismatch.
set -u
rounds=${1:-40}
program=${2:-build/debug/app/varnhold/varnhold}
longest=${3:-20}
data=$(mktemp -d)
work=$(mktemp -d)
trap 'rm -rf "$data" "$work"' EXIT

level=1 coins=0 lines=0 checked=0 bad=0 won=0
for ((round = 1; round <= rounds; ++round)); do
  "$program" --headless --fast --levels 1000000 --seed "$round" --data-dir "$data" >"$work/out" 2>"$work/err" &
  pid=$!
  if ((round % 2 == 1)); then
    sleep "$(awk -v r="$RANDOM" -v l="$longest" 'BEGIN { printf "%.2f", 0.3 + r / 32767 * (l - 0.3) }')"
  else
    for ((wait = 0; wait < 600; ++wait)); do
      grep -q GameoverPanel "$work/err" && break
      sleep 0.1
    done
    sleep "$(awk -v r="$RANDOM" 'BEGIN { printf "%.2f", r / 32767 * 1.5 }')"
  fi
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  start=$(grep -m1 -o 'player level [0-9]*, [^,]*, [0-9]* coins' "$work/err")
  if [[ -n "$start" ]]; then
    read -r startLevel startCoins < <(sed -E 's/player level ([0-9]+), [^,]*, ([0-9]+) coins/\1 \2/' <<<"$start")
    checked=$((checked + 1))
    if [[ "$startLevel" != "$level" || "$startCoins" != "$coins" ]]; then
      echo "round $round: started at level $startLevel with $startCoins coins; the lines so far credit level $level, $coins coins"
      bad=$((bad + 1))
      level=$startLevel coins=$startCoins  # go on from what is stored
    fi
  fi
  while read -r line; do
    [[ "$line" =~ ^level\ ([0-9]+)\ \|\ template\ [^|]+\ \|\ (success|failure)\ \|\ coins\ ([0-9]+)\ \| ]] || continue
    lines=$((lines + 1))
    if [[ "${BASH_REMATCH[1]}" != "$level" ]]; then
      echo "round $round: a line for level ${BASH_REMATCH[1]} while the player is at level $level"
      bad=$((bad + 1))
    fi
    coins=$((coins + BASH_REMATCH[3]))
    if [[ "${BASH_REMATCH[2]}" == success ]]; then
      level=$((level + 1))
      won=$((won + 1))
    fi
  done <"$work/out"
done
echo "$rounds runs killed, $checked restarts checked, $lines level lines ($won won), reached level $level with $coins coins, $bad mismatches"
[[ $bad -eq 0 ]]
