/*
 * Checks that each compiled tree-sitter grammar parses a small sample of its language without
 * error to the expected root node type. It also checks that each grammar's ABI version lies
 * between 13 and 15.
 */
#include <tarnwick_grammars.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct GrammarCase {
    const char* name;
    const TSLanguage* (*language)();
    const char* source;
    const char* rootType;
};

// Creates a parser, sets the language, parses, reads the root's type and error flag, then frees
// the tree and the parser. The type is copied into a std::string before they are freed.
std::string rootOf(const TSLanguage* language, const char* source, bool* hasError) {
    TSParser* parser = ts_parser_new();
    EXPECT_TRUE(ts_parser_set_language(parser, language));
    TSTree* tree = ts_parser_parse_string(parser, nullptr, source, static_cast<uint32_t>(std::strlen(source)));
    TSNode root = ts_tree_root_node(tree);
    std::string type = ts_node_type(root);
    *hasError = ts_node_has_error(root);
    ts_tree_delete(tree);
    ts_parser_delete(parser);
    return type;
}

} // namespace

TEST(Grammars, EachCompiledGrammarParsesItsLanguage) {
    const GrammarCase cases[] = {
        {"html", tree_sitter_html, "<p class=\"x\">Hi</p>", "document"},
        {"css", tree_sitter_css, "a { color: red; }", "stylesheet"},
        {"javascript", tree_sitter_javascript, "const a = () => 1;", "program"},
        {"typescript", tree_sitter_typescript, "let a: number = 1;", "program"},
        {"tsx", tree_sitter_tsx, "const App = () => <div>{1}</div>;", "program"},
    };
    for (const auto& c : cases) {
        // The flag starts true, so a call that never set it cannot pass as error-free.
        bool hasError = true;
        EXPECT_EQ(rootOf(c.language(), c.source, &hasError), c.rootType) << c.name;
        EXPECT_FALSE(hasError) << c.name;
        uint32_t abi = ts_language_abi_version(c.language());
        EXPECT_GE(abi, 13u) << c.name;
        EXPECT_LE(abi, 15u) << c.name;
    }
}
