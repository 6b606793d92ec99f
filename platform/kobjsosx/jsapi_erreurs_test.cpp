// What the error reporter receives for a syntax error and for a runtime error.
#include <gtest/gtest.h>

#include <string>

#include "environnement_test.h"
#include "jsapi.h"

namespace thelvane::kobjs::test {
namespace {

TEST(Rapporteur, a_syntax_error_names_file_line_source_line_and_token) {
  Environnement env;
  const std::string source = "var a = 1;\n\nfunction f() {\n  return 1 +;\n}\n";
  EXPECT_EQ(env.compiler(source, "x.js"), nullptr);
  ASSERT_EQ(env.rapports().size(), 1u);
  const RapportRecu& r = env.rapports()[0];
  EXPECT_NE(r.message.find("SyntaxError"), std::string::npos) << r.message;
  EXPECT_EQ(r.fichier, "x.js");
  EXPECT_EQ(r.ligne, 4u);
  EXPECT_EQ(r.texte_ligne, "  return 1 +;\n");
  // Positions count from 0, so 2 is the "r" of "return" after two spaces. The unexpected ";"
  // itself stands at 12.
  EXPECT_EQ(r.position, 2);  // under the line's first token
  EXPECT_EQ(r.drapeaux & JSREPORT_WARNING, 0u);
}

TEST(Rapporteur, a_source_ending_too_soon_marks_the_end_of_its_last_line) {
  Environnement env;
  EXPECT_EQ(env.compiler("var x = {\n  a: 1,", "y.js"), nullptr);
  ASSERT_EQ(env.rapports().size(), 1u);
  EXPECT_EQ(env.rapports()[0].ligne, 2u);
  EXPECT_EQ(env.rapports()[0].texte_ligne, "  a: 1,");
  // "  a: 1," has seven characters, at 0 to 6, so 7 is just past the last one. The source ends
  // there, which is why the reported line has no newline.
  EXPECT_EQ(env.rapports()[0].position, 7);
}

TEST(Rapporteur, a_runtime_error_names_the_script_line_of_the_fault) {
  Environnement env;
  JSScript* script = env.compiler("function f(x) {\n  return x.y.z;\n}\n", "routines.js");
  ASSERT_NE(script, nullptr);
  jsval r = JSVAL_VOID;
  // Running the script only defines f, so the single report counted below comes from the call.
  ASSERT_TRUE(JS_ExecuteScript(env.cx(), env.global(), script, &r));
  EXPECT_FALSE(env.appeler("f", {INT_TO_JSVAL(1)}, &r));
  ASSERT_EQ(env.rapports().size(), 1u);
  const RapportRecu& rapport = env.rapports()[0];
  EXPECT_NE(rapport.message.find("TypeError"), std::string::npos) << rapport.message;
  EXPECT_EQ(rapport.fichier, "routines.js");
  EXPECT_EQ(rapport.ligne, 2u);
  EXPECT_EQ(rapport.texte_ligne, "  return x.y.z;\n");
  EXPECT_EQ(rapport.drapeaux & JSREPORT_WARNING, 0u);
  EXPECT_EQ(JS_TypeOfValue(env.cx(), r), JSTYPE_OBJECT);  // the thrown error as result
}

TEST(Rapporteur, a_thrown_value_is_reported_with_its_text_and_the_context_goes_on) {
  Environnement env;
  jsval r = JSVAL_VOID;
  EXPECT_FALSE(env.executer("throw 'refus'", &r));
  EXPECT_EQ(env.texte(r), "refus");
  ASSERT_EQ(env.rapports().size(), 1u);
  // A thrown string is no Error object and has no message of its own, so the report puts a fixed
  // prefix before its text.
  EXPECT_EQ(env.rapports()[0].message, "uncaught exception: refus");
  ASSERT_TRUE(env.executer("1 + 1", &r));
  EXPECT_EQ(r, INT_TO_JSVAL(2));
}

TEST(Rapporteur, the_reporter_set_is_returned_when_replaced) {
  Environnement env;
  JSErrorReporter ancien = JS_SetErrorReporter(env.cx(), nullptr);
  EXPECT_NE(ancien, nullptr);
  // The second call returns the null set just before and puts the first reporter back. The report
  // counted below proves that it receives errors again.
  EXPECT_EQ(JS_SetErrorReporter(env.cx(), ancien), nullptr);
  EXPECT_EQ(env.compiler("(", "z.js"), nullptr);
  EXPECT_EQ(env.rapports().size(), 1u);
}

}  // namespace
}  // namespace thelvane::kobjs::test
