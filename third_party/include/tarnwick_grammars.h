#pragma once
// Entry points of the grammars compiled into the build.
#include <tree_sitter/api.h>

#ifdef __cplusplus
extern "C" {
#endif
const TSLanguage* tree_sitter_html(void);
const TSLanguage* tree_sitter_css(void);
const TSLanguage* tree_sitter_javascript(void);
const TSLanguage* tree_sitter_typescript(void);
const TSLanguage* tree_sitter_tsx(void);
#ifdef __cplusplus
}
#endif
