# bash completion for mollwick-cli
# The option names come from "mollwick-cli --help", so a new option completes
# without a change here; only options that take a value are named below.

_mollwick_cli() {
    local cur prev words cword
    _init_completion || return

    case $prev in
        --export | --cache)
            _filedir
            return
            ;;
        --move-to | --protect)
            _filedir -d
            return
            ;;
        --keep)
            COMPREPLY=($(compgen -W 'first oldest newest shortest-path' -- "$cur"))
            return
            ;;
        -e | --ext | --exclude | --min-size | --max-size)
            return
            ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '$(_parse_help "$1")' -- "$cur"))
        return
    fi
    _filedir -d
} &&
    complete -F _mollwick_cli mollwick-cli
