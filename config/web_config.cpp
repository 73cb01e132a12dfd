// WebReport.cfg: one URL statement per line, read with the configuration
// tokenizer into the report list, each bad line reported with its number.
#include "config/web_config.h"

#include <stdlib.h>

#include "base/log.h"
#include "base/paths.h"
#include "config/cfg.h"

enum {
    WEB_CONFIG_PATH_SIZE = 1000,
    WEB_PERIOD_MIN = 1,
    WEB_PERIOD_MAX = 86400,
};

web_config_entry *web_config_list;

// Each message here and in the period tables is a log_printf format that takes exactly one %d, the
// line number web_config_load passes with it.
static const char msg_word[] = "WEBCFG: neznámé slovo na řídku %d\n";
static const char msg_equals[] = "WEBCFG: '=' očekáváno na řádku %d\n";
static const char msg_comma[] = "WEBCFG: očekává se čárka na řádku %d\n";
static const char msg_quoted[] = "WEBCFG: očekává se text url v uvozovkách na řádku %d\n";
static const char msg_memory[] = "WEBCFG: nedostatek paměti na řádku %d\n";

struct web_period_messages {
    const char *not_number;
    const char *out_of_range;
};

static const web_period_messages period_1_messages = {
    "WEBCFG: chybná hodnota PERIODA_1 na řádku %d\n",
    "WEBCFG: hodnota PERIODA_1 je mimo rozsah na řádku %d\n",
};
static const web_period_messages period_2_messages = {
    "WEBCFG: chybná hodnota PERIODA_2 na řádku %d\n",
    "WEBCFG: hodnota PERIODA_2 je mimo rozsah na řádku %d\n",
};

// Reads one period and the comma behind it; answers the failure's message or null.
static const char *parse_period(uint32_t *period, const web_period_messages *msgs)
{
    int64_t value;
    if (!cfg_integer(&value))
        return msgs->not_number;
    // The range is tested on the 64-bit value, before the cast to uint32_t could wrap it: 1 and
    // 86400 pass, 0, -5 and 86401 are refused.
    if (value < WEB_PERIOD_MIN || value > WEB_PERIOD_MAX)
        return msgs->out_of_range;
    *period = (uint32_t)value;
    return cfg_comma() ? nullptr : msg_comma;
}

// Parses one statement into a new entry; answers the failure's message or null.
static const char *parse_statement(web_config_entry **out)
{
    uint32_t p1 = 0, p2 = 0;
    const char *failure = nullptr;
    if (!cfg_keyword("URL"))
        return msg_word;
    if (!cfg_equals())
        return msg_equals;
    // The || stops at the first failure, so PERIODA_2 is not read after a bad PERIODA_1 and
    // `failure` holds the message of the one that failed.
    if ((failure = parse_period(&p1, &period_1_messages)) ||
        (failure = parse_period(&p2, &period_2_messages)))
        return failure;
    // The text is on the heap and belongs to this function until the entry takes it over, so a
    // failure after this point must free it.
    char *templ = cfg_quoted();
    if (!templ)
        return msg_quoted;
    // The zeroed `next` ends the list once the entry is linked in last.
    web_config_entry *e = (web_config_entry *)calloc(1, sizeof *e);
    if (!e) {
        free(templ);
        return msg_memory;
    }
    e->PERIODA_1 = p1;
    e->PERIODA_2 = p2;
    e->templ = templ;
    *out = e;
    return nullptr;
}

int web_config_load(void)
{
    char path[WEB_CONFIG_PATH_SIZE];
    // Emptying the list first lets `tail` start at its head, and a file that cannot be opened
    // leaves no old entries.
    web_config_reset();
    paths_find_config("WebReport.cfg", path, sizeof path);
    if (!path[0] || !cfg_open(path)) {
        log_printf("MAIN: nemohu otevřít WEB konfigurační soubor, nebudou probíhat hlášení na WWW \"%s\".\n",
                   path);
        return 0;
    }
    // `tail` is the address of the null link to fill: the list head at first, then the last
    // entry's `next`, so an empty list needs no special case.
    web_config_entry **tail = &web_config_list;
    while (cfg_next_line()) {
        web_config_entry *e = nullptr;
        const char *failure = parse_statement(&e);
        if (failure) {
            // The line number must be read before cfg_close pops the source that holds it.
            log_printf(failure, cfg_line_number());
            cfg_close();
            return 0;
        }
        *tail = e;
        tail = &e->next;
    }
    cfg_close();
    return 1;
}

void web_config_reset(void)
{
    while (web_config_list) {
        // `next` is saved before its entry is freed; the loop ends with the head null, ready for
        // another load.
        web_config_entry *next = web_config_list->next;
        free(web_config_list->templ);
        free(web_config_list);
        web_config_list = next;
    }
}
