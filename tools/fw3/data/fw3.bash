# bash completion for fw3: subcommands, their options, code pages for -e,
# formats for --to, and files (*.fw3 where a document is asked for).

# The DOS code pages a Framework III document can be in that iconv knows
# (fw3 -e takes the number), and auto, for fw3 to choose from the texts.
_fw3_codepages="auto 437 737 775 850 852 855 857 858 860 861 862 863 864 865 866 869"

_fw3() {
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion || return
    else
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD-1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi

    local subcommands="text html csv json trace info md odt ods xlsx convert build serve index"
    local sub="" i
    for ((i = 1; i < cword; i++)); do
        case " $subcommands " in *" ${words[i]} "*) sub=${words[i]}; break ;; esac
    done

    if [ -z "$sub" ]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--help -h --version --filter --encoding -e --max-cells --salvage" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$subcommands" -- "$cur"))
        fi
        return
    fi

    local common="--help -h --filter --encoding -e --max-cells --salvage"
    local options
    case $sub in
        text) options="$common --output -o --section --width --markup" ;;
        csv) options="$common --output -o --section --no-header --header --bom --spreadsheet" ;;
        serve) options="--help -h --filter --encoding -e --bind --port --threads --time-limit --allow-host --head-time --per-client --index" ;;
        index) options="--help -h --filter --encoding -e --index --quiet -q" ;;
        convert) options="$common --to --output -o --jobs -j --quiet -q --skip-existing --no-preserve-time --files-from -0 --null --width --markup --no-header --header --bom --spreadsheet" ;;
        trace|info) options="$common --output -o" ;;
        build) options="--help -h --output -o --encoding -e" ;;
        *) options="$common --output -o --section" ;;
    esac

    case $prev in
        -e|--encoding)
            COMPREPLY=($(compgen -W "$_fw3_codepages" -- "$cur"))
            return ;;
        --to)
            COMPREPLY=($(compgen -W "text html csv json trace info md odt ods xlsx" -- "$cur"))
            return ;;
        --filter|--index)
            COMPREPLY=($(compgen -f -- "$cur"))
            return ;;
        --section|-j|--jobs|--max-cells|--width|--bind|--port|--threads|--time-limit|--allow-host|--head-time|--per-client)
            return ;;
        -o|--output)
            if [ "$sub" = convert ]; then
                COMPREPLY=($(compgen -d -- "$cur"))
            else
                COMPREPLY=($(compgen -f -- "$cur"))
            fi
            return ;;
        --files-from)
            COMPREPLY=($(compgen -f -- "$cur"))
            return ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    # Documents: *.fw3 files (any case) and directories to go into; for
    # build, JSON descriptions.
    local pattern='*.[fF][wW]3'
    [ "$sub" = build ] && pattern='*.json'
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -d -- "$cur") $(compgen -G "${cur}${pattern}"))
} &&
complete -F _fw3 fw3
