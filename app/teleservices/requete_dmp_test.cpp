/*
 * Runs the shared-record requests against a test folder, with doubles standing in for the exchange
 * and the viewer. A test writes profile keys and small tables, calls a DMP_ function, then
 * compares what the doubles recorded and what reached the window. The exchange double reads the
 * endpoint and template keys out of the profile while the request is running, so a test sees
 * exactly what that exchange would have used. Both doubles keep their records in function statics,
 * which SetUp empties before a test starts. The last two tests pass a null viewer instead, which
 * brings in the real starter, and poll a file written by a recording shell script.
 */
#include "requete_dmp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "commande.h"
#include "decodeur_reponse.h"
#include "fenetres_texte_essai_test.h"
#include "cp1252.h"
#include "dmp_essai_test.h"
#include "fenetres_texte.h"
#include "support_test.h"
#include "tables_tab.h"
#include "visionneuse.h"

using thelvane::cp1252::operator""_w1252;

namespace {

const char* profil() { return Chemin_ProfilPrincipal(); }
// An absent key reads as "-", so a "-" in the expected lists below means that the request left
// that key unset.
std::string cle(const char* section, const char* nom) {
  return Ini_LireCle(section, nom, "-", profil());
}

// The trailing letter decides the section: B or b selects the 31b pair, E or e shares the pair of
// plain X31. Other parameters, the empty one included, are refused.
TEST(SchemaDMP, the_parameter_names_the_section_and_the_template) {
  const struct {
    const char* parametre;
    const char *section, *modele;  // null: nothing runs
  } cas[] = {
      {"X31", "DMP_31", "TD31.txt"},   {"X31B", "DMP_31b", "TD31b.txt"},
      {"X31b", "DMP_31b", "TD31b.txt"}, {"X31E", "DMP_31", "TD31.txt"},
      {"X31e", "DMP_31", "TD31.txt"},  {"X3A", nullptr, nullptr},
      {"X3", nullptr, nullptr},        {"", nullptr, nullptr},
  };
  for (const auto& c : cas) {
    // Starting from "?" makes a success that left its outputs unfilled fail the two comparisons
    // below.
    std::string section = "?", modele = "?";
    EXPECT_EQ(DMP_SchemaParametre(c.parametre, section, modele), c.section != nullptr)
        << c.parametre;
    if (c.section == nullptr) continue;
    EXPECT_EQ(section, c.section) << c.parametre;
    EXPECT_EQ(modele, c.modele) << c.parametre;
  }
}

// The exchange double: the keys each request left for the exchange, and a fixed answer.
struct Echanges {
  // "ACTIVE" has a row in the Dmpvals table of SetUp, so this default answer shows as "Dossier
  // actif" in the window.
  std::string reponse = "Statut = ACTIVE\n";
  // Zero stands for a successful exchange; the schema test sets 1 to simulate a failed one.
  int resultat = 0;
  std::vector<std::vector<std::string>> cles;  // URL, URLbis, Host, Rootcert, Envelope, Body, Bodybis
};
// The doubles are free functions without a context argument, so they share their state with the
// tests through this static.
Echanges& echanges() {
  static Echanges e;
  return e;
}
int echanger(char* resultat, int32_t taille) {
  // The keys are copied at the moment of the call because the next request overwrites the same
  // [Host] and [Requete] sections.
  echanges().cles.push_back({cle("Host", "URL"), cle("Host", "URLbis"), cle("Host", "Host"),
                             cle("Host", "Rootcert"), cle("Requete", "Envelope"),
                             cle("Requete", "Body"), cle("Requete", "Bodybis")});
  std::snprintf(resultat, static_cast<std::size_t>(taille), "%s", echanges().reponse.c_str());
  return echanges().resultat;
}

// The viewer double: each start's words and address.
std::vector<std::vector<std::string>>& lancements() {
  static std::vector<std::vector<std::string>> l;
  return l;
}
// The address goes last, after the words of the display command. Returning true reports a
// successful start although nothing was launched.
bool lancer(const std::vector<std::string>& commande, const std::string& adresse) {
  std::vector<std::string> l = commande;
  l.push_back(adresse);
  lancements().push_back(l);
  return true;
}

// What the recording viewer wrote once `lignes` starts have written theirs (within ten seconds).
std::string attendre_releve(const std::string& releve, long lignes) {
  std::string lu;
  // The recording script runs in its own process, so its file is read again from the start every
  // 10 ms, up to 1000 times. On a timeout the partial text is returned, and the caller's
  // comparison fails showing it.
  for (int i = 0; i < 1000; ++i) {
    std::ifstream f(releve);
    std::stringstream s;
    s << f.rdbuf();
    lu = s.str();
    // The script writes its line break after its arguments, so the line breaks count the starts
    // that have finished writing.
    if (std::count(lu.begin(), lu.end(), '\n') >= lignes) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return lu;
}

class RequeteDMP : public thelvane::test::EssaiDMP {
 protected:
  RequeteDMP() : EssaiDMP({echanger, lancer}) {}
  void SetUp() override {
    EssaiDMP::SetUp();
    // Function statics outlive a test, so leftover keys or a changed result would leak into the
    // next one.
    echanges() = Echanges{};
    lancements().clear();
    // After the key come its label, then the text put before and after. A label "_" shows the
    // value alone, "_" as surrounding text gives the default line break in front, and "0" in the
    // third column hides the line: "Prenom = JEAN" gives " JEAN." and "Cache = secret" gives
    // nothing.
    table("Dmpkeys", "Nom,Nom du patient,_,_\r\nCache,_,0\r\nPrenom,_, ,.\r\nDate,Le,(,)\r\n"
                     "Lien,Document,/,/\r\n");
    table("Dmpvals", "ACTIVE,Dossier actif\r\n");
    // Without a URL key in its section, the X31 request takes its service path from this TD31 row.
    table("Dmpurls", "TD31,/si-dmp-server/v1/services/registry\r\n");
  }
  void TearDown() override {
    // The parameter buffer is a process-wide global, so it is emptied to keep this test's request
    // name out of later ones.
    szParam_KOB[0] = '\0';
    EssaiDMP::TearDown();
  }
};

// Beyond the table rows, the cases fix the parsing: an unknown key serves as its own label, a line
// without "=" is dropped, "a = b = c" keeps the first and the last piece, and blanks and a
// trailing carriage return are trimmed.
TEST_F(RequeteDMP, result_lines_are_shown_through_the_key_and_value_tables) {
  const struct {
    const char *ligne, *texte;
  } cas[] = {
      {"Nom = DUPONT", "\nNom du patient : DUPONT"},
      {"Cache = secret", ""},
      {"Inconnu = x", "\nInconnu : x"},
      {"Statut = ACTIVE", "\nStatut : Dossier actif"},
      {"a = b = c", "\na : c"},
      {"sans egal", ""},
      {"Prenom = JEAN", " JEAN."},
      {"Date = 2021", " ( Le : 2021 )"},
      {"Lien = doc", " / Document : doc /"},
      {"  Nom=MARTIN  \r", "\nNom du patient : MARTIN"},
  };
  for (const auto& c : cas) EXPECT_EQ(DMP_MiseEnForme(c.ligne), c.texte) << c.ligne;
  // Over several lines the hidden one leaves no gap, and Prenom, having a blank in front instead
  // of a line break, continues the line of Nom.
  EXPECT_EQ(DMP_MiseEnForme("Nom = A\nCache = B\nPrenom = C\n"), "\nNom du patient : A C.");
}

// The record's own tables, as shipped: a registry answer of two documents and a patient answer.
TEST_F(RequeteDMP, the_shipped_tables_present_an_answer) {
  // The shipped files replace the reduced tables that SetUp wrote.
  for (const char* t : {"Dmpkeys", "Dmpvals", "Dmpurls"})
    thelvane::test::ecrire_fichier(
        dossier_ / (std::string(t) + ".tab"),
        thelvane::test::lire_fichier(thelvane::test::dossier_sources() + "/fixtures/tab/" + t +
                                     ".tab"));
  // ReposId1 must not appear, and DocId1 must continue the line of DocNum1. In the expected text,
  // the literal is split after \xE9 because the following "e" would otherwise be read as another
  // hexadecimal digit.
  EXPECT_EQ(DMP_MiseEnForme("Nom = DURAND\nPrenom = ZOE\nStatut = active\nAUTORISATION = EXPIRE\n"
                            "DocNum1 = 1.2.3\nDocId1 = urn:oid:9\nReposId1 = 1.2.250\n"
                            "Erreur_DMP = refus\n"),
            "\nNom du patient : DURAND ZOE\nStatut du dossier : Dossier actif\nAutorisation : "
            "Autorisation expir\xE9" "e\nDocument : 1.2.3 / Identifiant : urn:oid:9\nErreur : refus.");
  char url[80] = {};
  EXPECT_EQ(Table_Lire("TD31b", 5, 1, "Dmpurls", url, sizeof url), 1);
  EXPECT_STREQ(url, "/si-dmp-server/v1/services/registry");
}

// Each fixed service runs its exchange with its section's keys; the root prefix goes in front of
// the service path, cut to its seven characters.
TEST_F(RequeteDMP, each_fixed_service_runs_its_exchange_with_its_keys) {
  // "/prefixe-long" is thirteen characters and is cut to "/prefix", so the patients service
  // becomes "/prefix/si-dmp-server/v1/services/patients".
  WritePrivateProfileString("DMP", "URLroot", "/prefixe-long", profil());
  // The search services take URL and Host from [DMP_F], while the others fall back to the Host of
  // [DMP]. The import mixes both: its first address is the registry, its second the repository.
  WritePrivateProfileString("DMP_F", "URL", "/reg", profil());
  WritePrivateProfileString("DMP_F", "Host", "registre.essai", profil());
  WritePrivateProfileString("DMP", "Host", "dmp.essai", profil());
  WritePrivateProfileString("DMP_R", "Body", "TDR.txt", profil());
  const std::string racine = "RootcertC_DMP.pem";
  const std::string rep = "/prefix/si-dmp-server/v1/services/repository";
  const struct {
    ServiceDMP service;
    std::vector<std::string> cles;
  } cas[] = {
      {ServiceDMP::TestExistence,
       {"/prefix/si-dmp-server/v1/services/patients", "-", "dmp.essai", racine, "Dmpenv.txt",
        "TD0.2_test_exist.txt", "-"}},
      {ServiceDMP::Autorisation,
       {"/prefix/si-dmp-server/v1/services/habilitations", "-", "dmp.essai", racine,
        "Dmpenv.txt", "TD0.3_setAutorization.txt", "-"}},
      {ServiceDMP::RechercheDocuments,
       {"/prefix/reg", "-", "registre.essai", racine, "Dmpenv.txt", "TD3.1_FindDocuments.txt",
        "-"}},
      {ServiceDMP::RechercheLots,
       {"/prefix/reg", "/prefix/reg", "registre.essai", racine, "Dmpenv.txt",
        "TD3.1_FindSubmissionSets.txt", "TD3.1_GetSubmissionSetAndContents.txt"}},
      {ServiceDMP::Recuperation, {rep, "-", "dmp.essai", racine, "Dmpenv.txt", "TDR.txt", "-"}},
      {ServiceDMP::ImportDocuments,
       {"/prefix/reg", rep, "registre.essai", racine, "Dmpenv.txt", "TD3.1_FindDocuments.txt",
        "TDR.txt"}},
  };
  for (const auto& c : cas) {
    echanges().cles.clear();
    // The result window is prepared again for every service, and the record was emptied just
    // before, so the single entry checked below belongs to this service.
    ASSERT_EQ(DMP_PreparerResultat(kFenetre), 1);
    EXPECT_EQ(DMP_EchangerService(kFenetre, c.service), 1);
    ASSERT_EQ(echanges().cles.size(), 1u);
    // The "-" entries matter too: RechercheLots sets URLbis and Bodybis, and Recuperation right
    // after it must find both cleared.
    EXPECT_EQ(echanges().cles[0], c.cles) << static_cast<int>(c.service);
  }
  EXPECT_NE(fenetre().find("\nStatut : Dossier actif"), std::string::npos);
}

// Three exchanges share one profile here, so the test also shows that a request leaves nothing
// behind for the next: X31B, then X31, then X31 with a failing exchange.
TEST_F(RequeteDMP, the_schema_request_runs_its_section_and_reports_a_failed_exchange) {
  WritePrivateProfileString("DMP_31b", "Envelope", "Env31.txt", profil());
  // A path left by an earlier service must not be reused: [DMP_31b] has no URL and the reduced
  // Dmpurls table has no TD31b row, so the expected URL is "-".
  WritePrivateProfileString("Host", "URL", "/service/precedent", profil());
  std::snprintf(szParam_KOB, kTailleParamKOB, "X31B");
  EXPECT_EQ(DMP_RequeteSchema(kFenetre), 1);
  ASSERT_EQ(echanges().cles.size(), 1u);
  EXPECT_EQ(echanges().cles[0],
            (std::vector<std::string>{"-", "-", "services.dmp.fr", "RootcertC_DMP.pem",
                                      "Env31.txt", "TD31b.txt", "-"}));
  std::snprintf(szParam_KOB, kTailleParamKOB, "X31");
  EXPECT_EQ(DMP_RequeteSchema(kFenetre), 1);
  // X31 gets its path from the Dmpurls table, and its envelope is back to the default instead of
  // the Env31.txt of the previous request.
  EXPECT_EQ(echanges().cles[1][0], "/si-dmp-server/v1/services/registry");
  EXPECT_EQ(echanges().cles[1][4], "Dmpenv.txt");
  // With a nonzero exchange result the request returns 0 and leaves its message in the [Erreur]
  // section of Erreurs.par.
  echanges().resultat = 1;
  EXPECT_EQ(repondre("", [] { return DMP_RequeteSchema(kFenetre); }), 0);
  EXPECT_EQ(Ini_LireCle("Erreur", "Message", "",
                       Chemin_FichierInterfaceTexte("Erreurs.par").c_str()),
            "Une erreur est survenue lors de la connexion ou du traitement de la requête"_w1252
                .c_str());
  // X3A matches no schema, so the request returns 0 before exchanging anything and the count stays
  // at the three earlier calls.
  std::snprintf(szParam_KOB, kTailleParamKOB, "X3A");
  EXPECT_EQ(DMP_RequeteSchema(kFenetre), 0);
  EXPECT_EQ(echanges().cles.size(), 3u);
}

// Only the documents that the decoder wrote in the interface folder are opened; a value forged
// to reach a shell, or a path elsewhere, opens nothing.
TEST_F(RequeteDMP, the_retrieval_opens_only_the_documents_written_in_the_interface_folder) {
  const std::string xml = Chemin_FichierInterfaceTexte("Reponse_2.par.xml");
  const std::string pdf = Chemin_FichierInterfaceTexte("Reponse_2.extract.pdf");
  thelvane::test::ecrire_fichier(xml, "<x/>");
  thelvane::test::ecrire_fichier(pdf, "%PDF-1.4");
  ASSERT_EQ(::mkdir((dossier_ / "autre").c_str(), 0700), 0);
  const std::string ailleurs = dossier_ / "autre/ailleurs.pdf";
  thelvane::test::ecrire_fichier(ailleurs, "%PDF-1.4");
  const std::string piege = dossier_ / "piege";
  // Only the first two lines may open something. The others are a value closing a quote to append
  // a shell command, an existing file outside the interface folder, the parent folder, and the
  // real PDF under a key that merely begins like the expected one.
  echanges().reponse = "Fichier_mis_en_forme = " + xml + "\nFichier_inclus = " + pdf +
                       "\nFichier_inclus = x\"; touch " + piege + "\nFichier_inclus = " +
                       ailleurs + "\nFichier_inclus = " + Chemin_FichierInterfaceTexte("..") +
                       "\nFichier_inclus_bis = " + pdf + "\n";
  // The display command is split at the blank, so "-n" must arrive as a word of its own.
  WritePrivateProfileString(Ini_SectionParametres(), "Display_command", "visionneuse -n",
                            profil());
  EXPECT_EQ(DMP_PreparerRecuperation(kFenetre), 1);
  EXPECT_EQ(lancements(), (std::vector<std::vector<std::string>>{{"visionneuse", "-n", xml},
                                                                 {"visionneuse", "-n", pdf}}));
  // The forged value would have created this file had anything run it as a command.
  struct stat st {};
  EXPECT_NE(::stat(piege.c_str(), &st), 0);
}

// The first call runs without any key and shows the defaults, "open" and port 8080; the second
// shows both replaced by the profile.
TEST_F(RequeteDMP, the_web_application_is_one_address_argument) {
  EXPECT_EQ(DMP_OuvrirApplicationWeb(), 1);
  WritePrivateProfileString(Ini_SectionParametres(), "Web_serveur_port", "18123", profil());
  WritePrivateProfileString(Ini_SectionParametres(), "Display_command", "xdg-open", profil());
  EXPECT_EQ(DMP_OuvrirApplicationWeb(), 1);
  EXPECT_EQ(lancements(),
            (std::vector<std::vector<std::string>>{
                {"open", "http://localhost:8080/qeldmp/index.html?hidden"},
                {"xdg-open", "http://localhost:18123/qeldmp/index.html?hidden"}}));
}

// The real viewer starter: a recording program named as the display command receives exactly
// the two document paths, each as one argument.
TEST_F(RequeteDMP, the_viewer_receives_the_document_paths_as_its_arguments) {
  // Only the exchange stays a double; the null entry selects the real starter.
  DMP_DefinirServices({echanger, nullptr});
  const std::string programme = dossier_ / "visionneuse.sh";
  const std::string releve = dossier_ / "argv";
  // Each argument is followed by "|" and each start by a line break, so a path cut at a blank
  // would show as two fields.
  thelvane::test::ecrire_fichier(
      programme, "#!/bin/sh\nprintf '%s|' \"$@\" >> \"" + releve + "\"\necho >> \"" + releve + "\"\n");
  ASSERT_EQ(::chmod(programme.c_str(), 0700), 0);
  WritePrivateProfileString(Ini_SectionParametres(), "Display_command", programme.c_str(),
                            profil());
  // The blank in "Doc 1" is there to reveal a starter that splits paths into words.
  const std::string xml = Chemin_FichierInterfaceTexte("Doc 1_2.par.xml");
  const std::string pdf = Chemin_FichierInterfaceTexte("Doc 1.extract.pdf");
  thelvane::test::ecrire_fichier(xml, "<x/>");
  thelvane::test::ecrire_fichier(pdf, "%PDF-1.4");
  echanges().reponse = "Fichier_mis_en_forme = " + xml + "\nFichier_inclus = " + pdf + "\n";
  EXPECT_EQ(DMP_PreparerRecuperation(kFenetre), 1);
  const std::string lu = attendre_releve(releve, 2);
  // The two starts may end in either order.
  const std::string a = xml + "|\n", b = pdf + "|\n";
  EXPECT_TRUE(lu == a + b || lu == b + a) << lu;
}

// The retrieval with the record decoder's own answer text: the clinical document part saved as
// the exchange saves it, decoded into its styled copy and its PDF beside it, both handed to the
// recording viewer, and nothing else.
int echanger_document(char* resultat, int32_t taille) {
  const std::string part = Chemin_FichierInterfaceTexte("Reponse_TDR_txt_2.par");
  thelvane::test::ecrire_fichier(
      part, thelvane::test::lire_fichier(thelvane::test::dossier_sources() +
                                         "/fixtures/teleservices/dmp_cda.xml"));
  // The decoder writes into a window of its own, so its lines can be collected as the answer
  // without mixing with those of the request's window.
  constexpr int64_t kFenetreDecodeur = 0x5244;
  Fen_Ouvrir(kFenetreDecodeur);
  // The decoder's result is returned as the exchange's result, so a failed decoding reaches the
  // request as a failed exchange.
  const int r = Teleservice_DecoderReponse(kFenetreDecodeur, part.c_str(), DECODEUR_DMP, 0);
  const std::string texte = thelvane::test::lignes_fenetre(kFenetreDecodeur);
  Fen_Fermer(kFenetreDecodeur);
  std::snprintf(resultat, static_cast<std::size_t>(taille), "%s", texte.c_str());
  return r;
}

TEST_F(RequeteDMP, the_decoded_clinical_document_opens_its_two_files_in_the_viewer) {
  DMP_DefinirServices({echanger_document, nullptr});
  WritePrivateProfileString("DMP", "StyleCDA", "cda.xsl", profil());
  const std::string programme = dossier_ / "visionneuse.sh";
  const std::string releve = dossier_ / "argv";
  thelvane::test::ecrire_fichier(programme, "#!/bin/sh\nprintf '%s|' \"$@\" >> \"" + releve +
                                                "\"\necho >> \"" + releve + "\"\n");
  ASSERT_EQ(::chmod(programme.c_str(), 0700), 0);
  WritePrivateProfileString(Ini_SectionParametres(), "Display_command", programme.c_str(),
                            profil());
  EXPECT_EQ(DMP_PreparerRecuperation(kFenetre), 1);
  const std::string lu = attendre_releve(releve, 2);
  // Both names derive from the saved part: "Reponse_TDR_txt_2.par" gives
  // "Reponse_TDR_txt_2.par.xml" and "Reponse_TDR_txt_2.extract.pdf".
  const std::string a = Chemin_FichierInterfaceTexte("Reponse_TDR_txt_2.par.xml") + "|\n";
  const std::string b = Chemin_FichierInterfaceTexte("Reponse_TDR_txt_2.extract.pdf") + "|\n";
  EXPECT_TRUE(lu == a + b || lu == b + a) << lu;
}

}  // namespace
