# bash completion for webloom

_webloom() {
  local cur prev words cword
  _init_completion -n = || return

  local verbs="eval run-file run build serve page new settings sync css scan publish exec"
  local verb="" i
  for ((i = 1; i < cword; i++)); do
    case ${words[i]} in
      -*|*=*) ;;
      *) verb=${words[i]}; break ;;
    esac
  done

  case $prev in
    --lang|--languages)
      # Languages already in the list are not offered again.
      local langs="EN ES FR DE IT" done_part="" last=$cur l
      [[ $prev == --lang && $cur != *,* ]] && langs+=" NONE"
      if [[ $cur == *,* ]]; then
        done_part=${cur%,*},
        last=${cur##*,}
        for l in ${done_part//,/ }; do langs=${langs/${l^^}/}; done
      fi
      COMPREPLY=($(compgen -P "$done_part" -W "$langs" -- "$last"))
      return ;;
    --overwrite)
      [[ $verb == settings ]] && COMPREPLY=($(compgen -W "on off" -- "$cur")) && return ;;
    --window)
      COMPREPLY=($(compgen -W "All 2min 10min 30min 1h 2h 6h 12h 1d 2d 7d" -- "$cur"))
      return ;;
    --mode)
      COMPREPLY=($(compgen -W "count list publish" -- "$cur"))
      return ;;
    --frames|--allow)
      _filedir -d
      return ;;
    --credentials)
      _filedir
      return ;;
    --frame-page)
      _filedir html
      return ;;
    --max-pages|--jobs|--depth|--port|--time-limit|--hostkey|--mask|--exclude|--filter)
      return ;;
  esac

  if [[ $cur == *=* ]]; then
    case ${cur%%=*} in
      MODE) COMPREPLY=($(compgen -W "TRACK" -- "${cur#*=}")) ;;
      INPUT|DPATH) cur=${cur#*=}; _filedir ;;
    esac
    return
  fi

  local common="--help --version TRACE= MODE=TRACK INPUT= DPATH="
  if [[ -z $verb ]]; then
    if [[ $cur == -* || $cur == [A-Z]* ]]; then
      COMPREPLY=($(compgen -W "$common" -- "$cur"))
    else
      COMPREPLY=($(compgen -W "$verbs" -- "$cur"))
    fi
    [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
    return
  fi

  local opts=""
  case $verb in
    build) opts="--lang --overwrite --window --emulate --deletion --max-pages --no-cache
                 --prune --jobs --frames --allow --parse-css --strict --quiet" ;;
    serve) opts="--port --bind --no-open --frames" ;;
    page) opts="--lang --emulate" ;;
    new) opts="--lang" ;;
    settings) opts="--languages --overwrite --window --max-pages --frame-page" ;;
    sync) opts="--count --list --copy --compare --mask --exclude --depth" ;;
    scan) opts="--verbose --exclude" ;;
    publish) opts="--mode" ;;
    exec) opts="--hostkey --port --credentials --time-limit" ;;
    css) opts="--filter" ;;
  esac

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$opts --help" -- "$cur"))
    return
  fi

  case $verb in
    css)
      # The tool comes first, then the site.
      local args=0
      for ((i = i + 1; i < cword; i++)); do
        [[ ${words[i]} == -* || ${words[i]} == *=* ]] || ((args++))
      done
      if ((args == 0)); then
        COMPREPLY=($(compgen -W "menu images parse update map" -- "$cur"))
      else
        _filedir -d
      fi ;;
    eval|exec) ;;
    run-file|run) _filedir ;;
    scan) _filedir ;;
    *) _filedir -d ;;
  esac
}
complete -F _webloom webloom
