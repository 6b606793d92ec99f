/*
 * Runs SOAP requests in-process and checks both the answer and what it leaves on disk. A test
 * builds an RPC envelope with enveloppe, sends it through the fixture's appel, which also checks
 * the form of the response, and compares the text that retour extracts. Files are read back
 * directly, outside the SOAP code, so a wrong answer and a wrong write show separately. Operations
 * taking szFlux are checked against the folder behind interface(), those taking szDir against the
 * Docs folder that the fixture registers in the main profile. Command results and the WSDL are
 * also requested by direct calls.
 */
#include "soap.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "commande_essai_test.h"
#include "xml.h"

using namespace thelvane::cp1252;
using thelvane::test::ecrire_fichier;
using thelvane::test::existe;
using thelvane::test::lire_fichier;

namespace {

using thelvane::test::TailleFichierLimitee;


// The SOAP 1.1 RPC envelope a host program sends.
std::string enveloppe(const std::string& operation,
                      const std::vector<std::pair<std::string, std::string>>& parametres,
                      const std::string& attribut_contenu = "") {
  // Names and values go in verbatim, with no escaping: callers escape their own text, and can
  // therefore pass entities, CDATA sections or broken markup on purpose.
  std::string e =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><SOAP-ENV:Body>"
      "<NS1:" + operation + " xmlns:NS1=\"urn:Thelvane-IThelvane\">";
  for (const auto& [nom, valeur] : parametres) {
    // Only szContent takes the caller's attribute, which must start with a space because it is
    // glued to the element name. By default szContent carries no type at all, while the other
    // parameters are typed as strings.
    std::string attr = nom == "szContent" ? attribut_contenu : " xsi:type=\"xsd:string\"";
    e += "<" + nom + attr + ">" + valeur + "</" + nom + ">";
  }
  return e + "</NS1:" + operation + "></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// Handlers that do nothing, so that bien_forme depends on the scanner's own verdict alone.
int ignorer_balise(int, const char*, uint16_t, const char*, uint16_t) { return 0; }
int ignorer_texte(const char*, uint32_t) { return 0; }

bool bien_forme(const std::string& xml) {
  return ParcourirTexteXML(xml.data(), xml.size(), 1, ignorer_balise, ignorer_texte) == 1;
}

// The text of the return element ("" for an empty one).
std::string retour(const std::string& reponse) {
  // The pattern includes the closing bracket right after the type, so a self-closed return element
  // does not match and gives "". A response with no return element gives "" too; a test that must
  // tell them apart searches the response itself.
  size_t debut = reponse.find("<return xsi:type=\"xsd:string\">");
  if (debut == std::string::npos) return "";
  debut = reponse.find('>', debut) + 1;
  // The text is handed back as sent, entities still escaped and in UTF-8, so expected values are
  // written in that form.
  return reponse.substr(debut, reponse.find("</return>") - debut);
}

// Adds to the command fixture one configured directory, Docs, and a checked way of sending a
// request.
class Soap : public essai_commande::CommandeEssai {
 protected:
  // The base set-up comes first because the lines after it use its folder and the main profile.
  void SetUp() override {
    CommandeEssai::SetUp();
    docs_ = dossier_ / "Docs";
    std::filesystem::create_directories(docs_);
    // The section name is converted because profiles hold Windows-1252, where the accented letter
    // is one byte instead of the two of UTF-8. The key Docs, not the folder's name, is what szDir
    // refers to.
    WritePrivateProfileString("Répertoires"_w1252.c_str(), "Docs", docs_.c_str(),
                              Chemin_ProfilPrincipal());
  }
  // Sends one request with no window and no valid socket. A null answer becomes a marker text that
  // none of the expected values equals, so a call that wrongly gives no body fails its comparison.
  std::string appel(const std::string& requete) {
    Tampon* t = Soap_TraiterRequete(0, -1, requete.data(), requete.size());
    if (t == nullptr) return "<none>";
    // The copy takes the buffer's stated length and is made before the buffer is released.
    std::string r(TexteTampon(t), LongueurTampon(t));
    LibererTampon(t);
    EXPECT_TRUE(bien_forme(r)) << r;
    // The return text is cut out of a copy before looking for line feeds, since file contents may
    // hold some. The lone carriage return after the XML declaration is allowed.
    std::string cadre = r;
    const std::string texte = retour(r);
    if (!texte.empty()) cadre.erase(cadre.find(texte), texte.size());
    EXPECT_EQ(cadre.find('\n'), std::string::npos) << "no line breaks around the return text";
    return r;
  }
  std::string docs_;
};

TEST_F(Soap, reads_never_return_a_scrambled_setting) {
  ecrire_fichier(docs_ + "/s.par", "[S]\r\nMotEnc2=brouille\r\nMot=clair\r\n");
  // Only the MotEnc2 line disappears; the section header and the ordinary key keep their text and
  // line ends.
  EXPECT_EQ(retour(appel(enveloppe("KOB_ReadFile", {{"szDir", "Docs"}, {"szFile", "s.par"}}))),
            "[S]\r\nMot=clair\r\n");
  // Asking for the scrambled key by name answers an empty text, not the failure message.
  EXPECT_EQ(retour(appel(enveloppe("KOB_ReadFileString", {{"szDir", "Docs"},
                                                          {"szFile", "s.par"},
                                                          {"szSection", "S"},
                                                          {"szEntry", "MotEnc2"}}))),
            "");
}

TEST_F(Soap, a_read_of_a_missing_flux_says_so) {
  std::string r = appel(enveloppe("KOB_Read", {{"szFlux", "absent.xml"}}));
  // The response element carries the name of the operation called even when the operation fails.
  EXPECT_NE(r.find("<NS1:KOB_ReadResponse xmlns:NS1=\"urn:Thelvane\">"), std::string::npos);
  EXPECT_EQ(retour(r), "Erreur : flux inexistant ou inaccessible");
}

TEST_F(Soap, a_read_drops_the_declaration_and_escapes_the_text_in_utf8) {
  ecrire_fichier(interface("f.xml"),
                 "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<a>R & D \xE9t\xE9</a>");
  std::string r = appel(enveloppe("KOB_Read", {{"szFlux", "f.xml"}}));
  // The declaration goes together with its line end, and each E9 byte of the file becomes the pair
  // C3 A9.
  EXPECT_EQ(retour(r), "&lt;a&gt;R &amp; D \xC3\xA9t\xC3\xA9&lt;/a&gt;");
}

TEST_F(Soap, a_write_decodes_base64_content_given_on_several_lines) {
  // "Bonjour le monde!" in base64, cut in lines, its padding left out.
  appel(enveloppe("KOB_Write", {{"szFlux", "b.bin"}, {"szContent", "Qm9uam91ciBs\r\nZSBtb25kZSE"}},
                  " xsi:type=\"xsd:base64Binary\""));
  // The first line holds 12 characters, giving 9 bytes. The second holds 11: two groups of four
  // give 6 bytes and the last three characters give 2, so 17 bytes in all without padding.
  EXPECT_EQ(lire_fichier(interface("b.bin")), "Bonjour le monde!");
}

// Content of whole groups carries no padding; content that does not decode writes nothing and
// says so, keeping the file it would have replaced.
TEST_F(Soap, a_base64_write_of_whole_groups_or_of_bad_text) {
  // Eight characters give 6 bytes, with or without a line break between the groups, and twelve
  // with one padding sign give 8. Empty content is a valid write that empties the file. One
  // character outside the alphabet refuses the whole content, even though the group before it
  // decodes.
  struct Cas {
    const char* contenu;
    bool ecrit;
    const char* attendu;
  } const cas[] = {
      {"Qm9uam91", true, "Bonjou"},
      {"Qm9u\r\nam91", true, "Bonjou"},
      {"Qm9uam91ciE=", true, "Bonjour!"},
      {"", true, ""},
      {"Qm9u*m91", false, "ancien"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.contenu);
    // The old text is put back before each case, so a write that silently did nothing is seen as
    // well as one that damaged the file.
    ecrire_fichier(interface("b.bin"), "ancien");
    const std::string r =
        appel(enveloppe("KOB_Write", {{"szFlux", "b.bin"}, {"szContent", c.contenu}},
                        " xsi:type=\"xsd:base64Binary\""));
    // The search leaves out the accented first letter of the message, and so does not depend on
    // its encoding.
    EXPECT_EQ(r.find("criture flux impossible") == std::string::npos, c.ecrit) << r;
    EXPECT_EQ(lire_fichier(interface("b.bin")), c.attendu);
  }
}

TEST_F(Soap, a_plain_write_stores_windows_1252_with_entities_decoded) {
  std::string r =
      appel(enveloppe("KOB_Write", {{"szFlux", "t.txt"}, {"szContent", "a &amp; \xC3\xA9"}}));
  // Success is checked on the self-closed element itself, because retour gives "" for a missing
  // element too.
  EXPECT_NE(r.find("<return xsi:type=\"xsd:string\"/>"), std::string::npos);
  EXPECT_EQ(lire_fichier(interface("t.txt")), "a & \xE9");
}

// A parameter is its whole character data, as an XML reader gives it: comments and processing
// instructions dropped, the text around them joined, CDATA sections taken as text (a write
// that decodes entities keeps their characters as written); a child element or markup that
// never ends refuses the call, and nothing is written rather than part of the text.
TEST_F(Soap, a_parameter_split_by_markup_is_taken_whole_or_refused) {
  // The literal is split after A9 because the next letter, c, is a hexadecimal digit and would
  // otherwise be read as part of the escape.
  const std::string refus = "Erreur : \xC3\xA9" "criture flux impossible";
  struct Cas {
    const char* quoi;
    std::string contenu;
    std::string ecrit;  // empty: refused, the file keeps its text
  } cas[] = {
      {"comment", "AAA<!-- x -->BBB", "AAABBB"},
      {"comment holding markup", "AAA<!-- <b> a > b -->BBB", "AAABBB"},
      {"processing instruction", "AAA<?pi x?>BBB", "AAABBB"},
      {"blank after a comment", "AAA<!--x--> BBB", "AAA BBB"},
      {"CDATA", "A<![CDATA[<&amp;>]]>B &amp; C", "A<&amp;>B & C"},
      {"child element", "AAA<b>x</b>BBB", ""},
      {"empty child element", "AAA<b/>BBB", ""},
      {"comment never ended", "AAA<!-- x BBB", ""},
  };
  // In the CDATA case the entity inside the section stays as written while the one after it
  // becomes a plain ampersand. Decoding therefore has to be done piece by piece: once the pieces
  // are joined, the two can no longer be told apart.
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.quoi);
    ecrire_fichier(docs_ + "/t.txt", "ancien");
    const std::string r = appel(enveloppe(
        "KOB_WriteFile", {{"szDir", "Docs"}, {"szFile", "t.txt"}, {"szContent", c.contenu}}));
    EXPECT_EQ(retour(r), c.ecrit.empty() ? refus : "") << r;
    EXPECT_EQ(lire_fichier(docs_ + "/t.txt"), c.ecrit.empty() ? "ancien" : c.ecrit);
  }
  // Every parameter is read so, the profile key's name and value too; a CDATA value is stored as
  // its characters (a key write decodes no entity).
  EXPECT_EQ(retour(appel(enveloppe("KOB_WriteFileString",
                                   {{"szDir", "Docs"},
                                    {"szFile", "p<!-- x -->.par"},
                                    {"szSection", "S"},
                                    {"szEntry", "K<?x?>2"},
                                    {"szContent", "v<!--x-->w<![CDATA[&<]]>"}}))),
            "");
  char valeur[64];
  // Reading K2 from p.par through the profile functions proves that the comment was dropped from
  // the file name and the processing instruction from the key name. The value is v, then w, then
  // the two CDATA characters.
  GetPrivateProfileString("S", "K2", "", valeur, sizeof valeur, (docs_ + "/p.par").c_str());
  EXPECT_STREQ(valeur, "vw&<");
  const std::string r = appel(enveloppe("KOB_WriteFileString", {{"szDir", "Docs"},
                                                                {"szFile", "p.par"},
                                                                {"szSection", "S"},
                                                                {"szEntry", "K2"},
                                                                {"szContent", "a<i>b</i>"}}));
  EXPECT_EQ(retour(r), refus);
  GetPrivateProfileString("S", "K2", "", valeur, sizeof valeur, (docs_ + "/p.par").c_str());
  // The refused write leaves the earlier value in place, not the a that precedes the child
  // element.
  EXPECT_STREQ(valeur, "vw&<");
  // A command whose text holds an element runs nothing.
  EXPECT_EQ(retour(appel(enveloppe("KOB_Command", {{"cmdShow", "1"}, {"szCommand", "P<x/>"}}))),
            "EInteraction non reconnue");
}

TEST_F(Soap, a_failed_write_keeps_the_old_file_whole) {
  ecrire_fichier(interface("t.txt"), "ancien");
  std::string r;
  {
    // The content is twice the limit, 8192 bytes against 4096, so it cannot fit. The inner block
    // ends the limit right after the call, before the checks.
    TailleFichierLimitee limite(4096);
    r = appel(enveloppe("KOB_Write", {{"szFlux", "t.txt"}, {"szContent", std::string(8192, 'n')}}));
  }
  EXPECT_NE(r.find("criture flux impossible"), std::string::npos) << r;
  EXPECT_EQ(lire_fichier(interface("t.txt")), "ancien");
}

TEST_F(Soap, file_operations_work_in_a_configured_directory) {
  appel(enveloppe("KOB_WriteFile", {{"szDir", "Docs"}, {"szFile", "a.txt"}, {"szContent", "x"}}));
  EXPECT_EQ(lire_fichier(docs_ + "/a.txt"), "x");
  EXPECT_EQ(retour(appel(enveloppe("KOB_ReadFile", {{"szDir", "Docs"}, {"szFile", "a.txt"}}))),
            "x");
  appel(enveloppe("KOB_WriteFileString", {{"szDir", "Docs"},
                                          {"szFile", "p.par"},
                                          {"szSection", "S\xC3\xA9"},
                                          {"szEntry", "K"},
                                          {"szContent", "v\xC3\xA9"}}));
  char valeur[64];
  // Section and value travel as UTF-8 but are stored in Windows-1252, so the direct read uses the
  // single byte E9; the SOAP read below must convert back.
  GetPrivateProfileString("S\xE9", "K", "", valeur, sizeof valeur, (docs_ + "/p.par").c_str());
  EXPECT_STREQ(valeur, "v\xE9");
  EXPECT_EQ(retour(appel(enveloppe("KOB_ReadFileString", {{"szDir", "Docs"},
                                                          {"szFile", "p.par"},
                                                          {"szSection", "S\xC3\xA9"},
                                                          {"szEntry", "K"}}))),
            "v\xC3\xA9");
  // The pattern leaves out a.txt, and even a single name is followed by a carriage return.
  EXPECT_EQ(retour(appel(enveloppe("KOB_ListFile", {{"szDir", "Docs"}, {"szFile", "*.par"}}))),
            "p.par\r");
  appel(enveloppe("KOB_RenameFile",
                  {{"szDir", "Docs"}, {"szFileOld", "p.par"}, {"szFileNew", "q.par"}}));
  // Checked before the deletion, so that the absence tested next is due to KOB_DeleteFile and not
  // to a failed rename.
  EXPECT_TRUE(existe(docs_ + "/q.par"));
  appel(enveloppe("KOB_DeleteFile", {{"szDir", "Docs"}, {"szFile", "q.par"}}));
  EXPECT_FALSE(existe(docs_ + "/q.par"));
}

TEST_F(Soap, failures_are_reported_and_names_never_leave_their_directory) {
  ecrire_fichier(interface("secret.txt"), "s");
  struct Cas {
    std::string requete;
    const char* attendu;
  } cas[] = {
      {enveloppe("KOB_DeleteFile", {{"szDir", "Docs"}, {"szFile", "absent"}}),
       "Erreur : flux inexistant ou inaccessible"},
      {enveloppe("KOB_RenameFile", {{"szDir", "Docs"}, {"szFileOld", "absent"},
                                    {"szFileNew", "b"}}),
       "Erreur : flux inexistant ou inaccessible"},
      {enveloppe("KOB_ReadFile", {{"szDir", "Docs"}, {"szFile", "../secret.txt"}}),
       "Erreur : flux inexistant ou inaccessible"},
      {enveloppe("KOB_Read", {{"szFlux", "/etc/passwd"}}),
       "Erreur : flux inexistant ou inaccessible"},
      {enveloppe("KOB_DeleteFile", {{"szDir", "Inconnu"}, {"szFile", "secret.txt"}}),
       "Erreur : flux inexistant ou inaccessible"},
      {enveloppe("KOB_ListFile", {{"szDir", "Inconnu"}, {"szFile", "*"}}),
       "Erreur : flux inexistant ou inaccessible"},
      {enveloppe("KOB_WriteFile", {{"szDir", "Docs"}, {"szFile", "../w.txt"}, {"szContent", "x"}}),
       "Erreur : \xC3\xA9" "criture flux impossible"},
      {enveloppe("KOB_WriteFile", {{"szDir", "Inconnu"}, {"szFile", "w.txt"}, {"szContent", "x"}}),
       "Erreur : \xC3\xA9" "criture flux impossible"},
      {enveloppe("KOB_Truc", {}), "EAction non reconnue"},
  };
  for (const Cas& c : cas) EXPECT_EQ(retour(appel(c.requete)), c.attendu) << c.requete;
  // An unknown directory key must not fall back on the interface folder: secret.txt named through
  // Inconnu survives, w.txt does not appear there, and no folder is created under the key's name.
  EXPECT_TRUE(existe(interface("secret.txt")));
  EXPECT_FALSE(existe(interface("w.txt")));
  EXPECT_FALSE(existe(interface("Inconnu")));
}

// A hard link to a file elsewhere and a pipe in a working folder: the reads answer their
// failure at once (a pipe never holds the worker), the writes refuse and the file elsewhere
// keeps its text.
TEST_F(Soap, hard_links_and_pipes_are_neither_read_nor_written) {
  const std::string secret = dossier_ / "secret.txt";
  ecrire_fichier(secret, "SECRET");
  // Both folders get the link and the pipe because KOB_Read and KOB_Write work in the interface
  // folder, the other operations in Docs.
  std::filesystem::create_hard_link(secret, docs_ + "/dur.txt");
  std::filesystem::create_hard_link(secret, interface("dur.txt"));
  // Nothing holds the other end of the pipe, so an ordinary blocking open would wait forever and
  // hang the test.
  ASSERT_EQ(mkfifo((docs_ + "/tube.txt").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo(interface("tube.txt").c_str(), 0644), 0);
  const std::string absent = "Erreur : flux inexistant ou inaccessible";
  const std::string refus = "Erreur : \xC3\xA9" "criture flux impossible";
  for (const char* nom : {"dur.txt", "tube.txt"}) {
    SCOPED_TRACE(nom);
    EXPECT_EQ(retour(appel(enveloppe("KOB_ReadFile", {{"szDir", "Docs"}, {"szFile", nom}}))),
              absent);
    EXPECT_EQ(retour(appel(enveloppe("KOB_Read", {{"szFlux", nom}}))), absent);
    EXPECT_EQ(retour(appel(enveloppe("KOB_WriteFile",
                                     {{"szDir", "Docs"}, {"szFile", nom}, {"szContent", "x"}}))),
              refus);
    EXPECT_EQ(retour(appel(enveloppe("KOB_Write", {{"szFlux", nom}, {"szContent", "x"}}))), refus);
    // Key reads must answer the failure text here, not the empty text given for a withheld key.
    EXPECT_EQ(retour(appel(enveloppe("KOB_ReadFileString", {{"szDir", "Docs"},
                                                            {"szFile", nom},
                                                            {"szSection", "S"},
                                                            {"szEntry", "K"}}))),
              absent);
    EXPECT_EQ(retour(appel(enveloppe("KOB_WriteFileString", {{"szDir", "Docs"},
                                                             {"szFile", nom},
                                                             {"szSection", "S"},
                                                             {"szEntry", "K"},
                                                             {"szContent", "PWNED"}}))),
              refus);
  }
  // A hard link shares its data with the original name, so a write made in place through dur.txt
  // would show here.
  EXPECT_EQ(lire_fichier(secret), "SECRET");
}

TEST_F(Soap, an_unknown_operation_answers_as_KOB_Command) {
  std::string r = appel(enveloppe("KOB_Truc", {}));
  EXPECT_NE(r.find("<NS1:KOB_CommandResponse"), std::string::npos);
}

TEST_F(Soap, command_results_are_escaped_and_utf8) {
  Tampon* t = Soap_ReponseCommande("O<a> & \xE9");
  std::string r = TexteTampon(t);
  LibererTampon(t);
  EXPECT_TRUE(bien_forme(r));
  EXPECT_EQ(retour(r), "O&lt;a&gt; &amp; \xC3\xA9");
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test. It fixes the single carriage return between declaration and envelope.
  EXPECT_EQ(r.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r<SOAP-ENV:Envelope ", 0), 0u);
}

TEST_F(Soap, the_wsdl_location_follows_the_settings) {
  // With no address set, the location is localhost plus the port, left out when it is 80. An
  // address that is set is used as it stands, here with its own port 9000, and the port setting
  // 8080 is ignored.
  struct Cas {
    const char* adresse;
    const char* port;
    const char* lieu;
  } cas[] = {{"", "8080", "http://localhost:8080/Thelvane.exe/soap/IThelvane"},
             {"", "80", "http://localhost/Thelvane.exe/soap/IThelvane"},
             {"poste:9000", "8080", "http://poste:9000/Thelvane.exe/soap/IThelvane"}};
  for (const Cas& c : cas) {
    parametre("Web_serveur_adresse", c.adresse);
    parametre("Web_serveur_port", c.port);
    // Built anew after each change of settings, so a location kept from the previous case would
    // fail.
    Tampon* t = Soap_Wsdl();
    std::string w = TexteTampon(t);
    LibererTampon(t);
    EXPECT_TRUE(bien_forme(w));
    EXPECT_NE(w.find(std::string("<soap:address location=\"") + c.lieu + "\"/>"),
              std::string::npos)
        << c.lieu;
    EXPECT_NE(w.find("<message name=\"KOB_WriteResponse\"/>"), std::string::npos);
    EXPECT_NE(w.find("<part name=\"cmdShow\" type=\"xs:int\"/>"), std::string::npos);
    EXPECT_NE(w.find("soapAction=\"urn:Thelvane-IThelvane#KOB_Read\""), std::string::npos);
  }
}

TEST_F(Soap, a_command_with_an_unknown_letter_is_refused_without_running) {
  std::string r = appel(enveloppe("KOB_Command", {{"cmdShow", "9"}, {"szCommand", "!abc"}}));
  EXPECT_NE(r.find("<NS1:KOB_CommandResponse"), std::string::npos);
  EXPECT_EQ(retour(r), "EInteraction non reconnue");
}

// Every response and the WSDL pass a strict XML parser (python3's, run with an argument
// vector), beyond this application's lenient scanner.
TEST_F(Soap, responses_and_wsdl_pass_a_strict_xml_parser) {
  // A missing interpreter fails the test instead of skipping it, so the strict check cannot vanish
  // unnoticed.
  ASSERT_EQ(access("/usr/bin/python3", X_OK), 0) << "python3 is not installed (setup.sh installs it)";
  // The file text, the key value and the file name below all hold characters that would break the
  // XML if one operation forgot to escape them.
  ecrire_fichier(interface("f.xml"), "<?xml version=\"1.0\"?><a>R & D <b/></a>");
  ecrire_fichier(docs_ + "/p.par", "[S]\r\nK=<v&>\r\n");
  ecrire_fichier(docs_ + "/x&y<.txt", "x");
  // A braced list is evaluated in order, which matters here: the w deleted from Docs is the one
  // that KOB_WriteFile created a few calls earlier.
  const std::string reponses[] = {
      appel(enveloppe("KOB_Read", {{"szFlux", "f.xml"}})),
      appel(enveloppe("KOB_Read", {{"szFlux", "absent"}})),
      appel(enveloppe("KOB_Write", {{"szFlux", "w"}, {"szContent", "a"}})),
      appel(enveloppe("KOB_ReadFile", {{"szDir", "Docs"}, {"szFile", "p.par"}})),
      appel(enveloppe("KOB_WriteFile", {{"szDir", "Docs"}, {"szFile", "w"}, {"szContent", "a"}})),
      appel(enveloppe("KOB_ReadFileString",
                      {{"szDir", "Docs"}, {"szFile", "p.par"}, {"szSection", "S"}, {"szEntry", "K"}})),
      appel(enveloppe("KOB_WriteFileString", {{"szDir", "Docs"}, {"szFile", "p.par"},
                                              {"szSection", "S"}, {"szEntry", "L"},
                                              {"szContent", "v"}})),
      appel(enveloppe("KOB_ListFile", {{"szDir", "Docs"}, {"szFile", "*"}})),
      appel(enveloppe("KOB_DeleteFile", {{"szDir", "Docs"}, {"szFile", "w"}})),
      appel(enveloppe("KOB_RenameFile", {{"szDir", "Docs"}, {"szFileOld", "absent"},
                                         {"szFileNew", "b"}})),
      appel(enveloppe("KOB_Command", {{"cmdShow", "1"}, {"szCommand", "!"}})),
  };
  std::vector<std::string> fichiers;
  int k = 0;
  for (const std::string& r : reponses) {
    fichiers.push_back(dossier_ / ("reponse" + std::to_string(k++) + ".xml"));
    ecrire_fichier(fichiers.back(), r);
  }
  Tampon* w = Soap_Wsdl();
  fichiers.push_back(dossier_ / "wsdl.xml");
  ecrire_fichier(fichiers.back(), TexteTampon(w));
  LibererTampon(w);
  // The script takes the file names as arguments; the first document that does not parse raises an
  // exception, which makes python3 exit with a non-zero status.
  std::vector<std::string> arguments = {
      "python3", "-c",
      "import sys, xml.dom.minidom\n"
      "for f in sys.argv[1:]: xml.dom.minidom.parse(f)\n"};
  arguments.insert(arguments.end(), fichiers.begin(), fichiers.end());
  std::vector<char*> argv;
  // These pointers refer to the strings' own storage, so arguments must not change from here until
  // the process is started. The null added after them marks the end of the list for posix_spawn.
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, "/usr/bin/python3", nullptr, nullptr, argv.data(), environ), 0);
  int statut = 0;
  ASSERT_EQ(waitpid(pid, &statut, 0), pid);
  // The exit status has a meaning only after a normal exit, hence the test order; a child killed
  // by a signal counts as a failure.
  EXPECT_TRUE(WIFEXITED(statut) && WEXITSTATUS(statut) == 0);
}

}  // namespace
