/*
 * Runs the association commands against a temporary folder tree, a fixed clock and a headless
 * shell that answers the dialogs from queued replies. A test sets profile keys, the current
 * invoice and the scans, queues the answers, then runs the command on a worker thread while its
 * own thread serves the dialogs. Results are read back from the copied scan, the history keys, the
 * main profile and the last error box. The invoice, the profile and the command parameter are
 * global, so the fixture prepares them before each test. Replies must be queued before the command
 * that will consume them.
 */
#include "association_pj.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "commande.h"
#include "coquille_sans_ecran.h"
#include "documents_scor.h"
#include "espace_facture.h"
#include "heure_fixe_test.h"
#include "modele_pj.h"
#include "racine_lots_test.h"

namespace thelvane::test {
namespace {

namespace coq = thelvane::coquille;
using thelvane::cp1252::operator""_w1252;
using namespace std::string_literals;

// 2026-12-16 10:20:30 UTC.
constexpr int64_t kInstant = 1797416430;
// What an answer means depends on the question: at the visual control kOui accepts the scan, while
// at the question that follows a refusal or an excessive size kOui means scanning again and kNon
// means a paper attachment.
constexpr int32_t kOui = 2, kNon = 3;
// Same digits as the practitioner number given in SetUp: in an expected identification,
// "123456789" is the practitioner and not the invoice.
constexpr char kFacture[] = "123456789";

struct AssociationPJ : RacineLots {
  // Set for the fixture's whole life, which makes the dates written in the histories exact:
  // "20261216102030" to the second, "202612161020" to the minute.
  HeureFixeUtc heure{kInstant};
  coq::CoquilleSansEcran coquille;
  // The shell in place before the test, borrowed and not owned; TearDown puts it back before
  // `coquille` is destroyed, else a dead object would stay installed.
  coq::Coquille* avant_coquille = nullptr;

  void SetUp() override {
    // Must come first: the folders, tables and profile entries below are placed under the root
    // that the base prepares.
    RacineLots::SetUp();
    avant_coquille = coq::installer(&coquille);
    coquille.definir_delai_dialogue(std::chrono::milliseconds(200));
    for (const char* d : {"PJ", "PJbak", "Tables", "Interface"}) creer_dossiers(racine / d);
    // The tables are the fixture ones, so the expected labels, codes and permitted columns in the
    // tests depend on the contents of those files.
    for (const char* t : {"Pjtypes", "Pjspec", "Codesreg"}) {
      const std::string nom = std::string(t) + ".tab";
      ecrire_fichier(racine / ("Tables/" + nom), lire_fichier(dossier_sources() + "/fixtures/tab/" + nom));
    }
    RepertoireCharge_Definir("Tables", (racine / "Tables").c_str());
    ecrire("R\xE9pertoires", "PJ", pj().c_str());
    ecrire("R\xE9pertoires", "Interface", interface().c_str());
    // The literal is cut in two because a hexadecimal escape takes as many hex digits as follow:
    // "\xE9c" would be read as one escape, the 'c' being a hex digit. "R\xE9pertoires" needs no
    // cut, 'p' not being one.
    ecrire("PS", "Code_sp\xE9" "cialit\xE9", "01");
    // The viewer records its arguments, one call a block: their count, then each on its line.
    const std::string visionneuse = racine / "visionneuse";
    // printf repeats its format for each argument, hence one line apiece, and ">>" adds each
    // further call after the earlier ones. An argument split on its spaces would change the count
    // on the first line.
    ecrire_fichier(visionneuse, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >> \"" + releve() + "\"\n");
    ::chmod(visionneuse.c_str(), 0700);
    // The command has a word of its own, so a correct call records 2 arguments: "--plein", then
    // the whole path of the scan.
    parametre("Display_command", (visionneuse + " --plein").c_str());
    ZonesFacture_SelectionnerPrincipales();
    ZonesFacture& z = ZonesFacture_Principales();
    ZonesFacture_Vider(z);
    // Without a valid state the association stops with "Il manque la facture correspondante", as
    // the end of the chosen scan test shows.
    z.fse.etat = kEtatValide;
    ZonesFacture_Definir(z.fse.fact_num, kFacture);
    // The two dates are written with 2 and 4 digit years on purpose: "15/12/26" must give 20261215
    // and "01/11/2026" must give 20261101 in the identification.
    ZonesFacture_Definir(z.fse.fact_date, "15/12/26");
    ZonesFacture_Definir(z.fse.presc_num, "987654321");
    ZonesFacture_Definir(z.fse.presc_date, "01/11/2026");
    ZonesFacture_Definir(z.ps.num, "123456789");
    // Scheme, fund and centre are joined without a separator: "01", "123" and "4567" give the
    // field "011234567".
    ZonesFacture_Definir(z.assu.regime, "01");
    ZonesFacture_Definir(z.assu.caisse, "123");
    ZonesFacture_Definir(z.assu.centre, "4567");
    szParam_KOB[0] = '\0';
  }
  // Undoes the global state in the reverse spirit of SetUp: the invoice, the loaded directories,
  // the shell and the command parameter outlive the fixture object, and a later test would inherit
  // them.
  void TearDown() override {
    ZonesFacture_Vider(ZonesFacture_Principales());
    RepertoireCharge_ReinitialiserPourTests();
    coq::installer(avant_coquille);
    szParam_KOB[0] = '\0';
    RacineLots::TearDown();
  }

  std::string pj() const { return racine / "PJ"; }
  std::string interface() const { return racine / "Interface"; }
  std::string releve() const { return racine / "releve.txt"; }
  // A null `v` deletes the key, which is how a setting returns to its default. The default file is
  // evaluated at each call, so it follows the current main profile.
  void ecrire(const char* section, const char* cle, const char* v,
              const char* fichier = Chemin_ProfilPrincipal()) {
    WritePrivateProfileString(section, cle, v, fichier);
    Ini_ViderSiModifie(fichier);
  }
  void scor(const char* cle, const char* v) { ecrire("SCOR", cle, v); }
  // A key of the main profile as the engine holds it now.
  static std::string profil(const char* section, const char* cle) {
    // A missing key and an empty one both come back as "", so a test expecting "" accepts either.
    return Ini_LireCle(section, cle, "", Chemin_ProfilPrincipal());
  }
  std::string his(const std::string& n, const char* cle) {
    // The section of a history is the attachment number itself. The call goes through cle_fichier
    // because the parameter `cle` hides the inherited function of that name here.
    return cle_fichier(scor::chemin_historique(n), n, cle);
  }
  std::string cle_fichier(const std::string& fichier, const std::string& section,
                          const char* nom) {
    return cle(fichier, section, nom);
  }
  // A scan of the interface directory named for the automatic pick.
  std::string deposer(const std::string& type, const std::string& contenu) {
    // For type "ORD" this gives "ORD_123456789.pdf", the form the automatic mode looks for with
    // the current invoice.
    const std::string chemin = interface() + "/" + type + "_" + kFacture + ".pdf";
    ecrire_fichier(chemin, contenu);
    return chemin;
  }
  // Runs on a worker thread while this one serves the headless shell's queue (the dialogs and
  // the file panel are answered there).
  int32_t executer(const std::function<int32_t()>& travail) {
    // Only the flag is atomic. The result is a plain integer, written before the flag and read
    // after join(), which orders the two threads.
    std::atomic<bool> fini{false};
    int32_t resultat = 0;
    std::thread t([&] {
      resultat = travail();
      fini = true;
    });
    // The queue must keep being served until the work is over: a plain join() here would block for
    // good if the worker waited for a dialog answered by this thread.
    while (!fini) {
      coquille.servir_file_principale();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    t.join();
    return resultat;
  }
  void repondre_dialogue(const std::string& ligne_utf8) {
    // One line holds a dialog title, then '|' and either "control=value" pairs or "Annuler". The
    // title must match the dialog that will open.
    for (auto& [t, r] : coq::lire_reponses_dialogues(ligne_utf8)) coquille.ajouter_reponse_dialogue(t, r);
  }
  int32_t associer(const char* parametre = "") {
    return executer([&] { return PJ_AssocierScan(0, parametre); });
  }
  // The questions asked (title then text), in order.
  std::vector<std::string> questions() const {
    std::vector<std::string> q;
    for (const auto& d : coquille.dialogues()) q.push_back(d.titre);
    return q;
  }
  // The error reported, "" when none.
  std::string erreur() const {
    // Reports only the last box, as "title: text". Boxes accumulate, so a loop over cases clears
    // them first, else an old error would be taken for the current one.
    return boites_vues().empty() ? "" : boites_vues().back().titre + ": " + boites_vues().back().texte;
  }
};

// Builds a scan of exactly `taille` bytes. With an 8 byte header the start takes 15 bytes, so a
// 100 byte scan gets 85 filler letters; each letter depends on its position, which makes a shifted
// or lost byte visible. A smaller `taille` cuts the start.
std::string pdf(const char* entete, std::size_t taille) {
  std::string s = entete;
  s += "\n%\xE2\xE3\xCF\xD3\n";
  while (s.size() < taille) s += static_cast<char>('a' + s.size() % 26);
  s.resize(taille);
  return s;
}

// Two scans wait for the same invoice; ORD must win over PMT by the order of Pjtypes, and PMT must
// stay in place for a later command.
TEST_F(AssociationPJ, automatic_mode_takes_the_first_type_of_pjtypes_and_shows_the_scan_as_one_argument) {
  scor("Automatique", "O");
  parametre("Export_PJ", "O");
  const std::string ordonnance = pdf("%PDF-1.4", 3000);
  deposer("PMT", pdf("%PDF-1.4", 100));
  const std::string source = deposer("ORD", ordonnance);
  // Answers the visual control, the one question expected here: the type comes from the file name.
  coquille.ajouter_reponse(kOui);
  ASSERT_EQ(associer(), 0) << erreur();
  EXPECT_STREQ(szParam_KOB, "000000001");
  const std::string original = racine / "original.pdf";
  // The source is gone once associated, so the reference for the byte comparison is a separate
  // copy. cmp returns 0 for identical files, and its output names the first difference when the
  // test fails.
  ecrire_fichier(original, ordonnance);
  std::string sortie;
  EXPECT_EQ(executer_commande("cmp " + entre_apostrophes(original) + " " +
                                  entre_apostrophes(scor::chemin_scan("000000001")) + " 2>&1",
                              &sortie),
            0)
      << sortie;
  EXPECT_FALSE(existe(source)) << "a picked scan leaves the interface directory";
  EXPECT_TRUE(existe(interface() + "/PMT_123456789.pdf"));
  EXPECT_EQ(lire_fichier(releve()), "2\n--plein\n" + source + "\n");
  EXPECT_EQ(questions(), std::vector<std::string>{"Contrôle visuel de la PJ"_w1252.c_str()});
  EXPECT_EQ(profil("SCOR", "TypePJ"), "ORD");
  EXPECT_EQ(his("000000001", "Date"), "20261216102030");
  EXPECT_EQ(his("000000001", "Type"), "ORD");
  EXPECT_EQ(his("000000001", "Facture"), kFacture);
  EXPECT_EQ(his("000000001", "Identification"),
            "987654321.ORD.123456789.011234567.20261101000000.000000001");
  EXPECT_EQ(his("000000001", "Info"), "Ordonnance");
  // Empty for an attachment to be sent electronically; a paper one holds its own number here.
  EXPECT_EQ(his("000000001", "PJExterne"), "");
  EXPECT_TRUE(existe(scor::chemin_document("000000001")));
  EXPECT_EQ(lire_fichier(interface() + "/PJ.par"), "20261216,000000001,P,123456789\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(scor::chemin_scan("000000001").c_str(), &st), 0);
  // The mask drops the file type bits; the copy must be readable and writable by its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Each row gives settings, a scan and queued answers, then the expected outcome. Rows share one
// folder and one number counter, so their order matters: a refusal at row 3 uses up 000000003 and
// the paper copy of row 4 must be 000000004.
TEST_F(AssociationPJ, the_checks_refuse_or_turn_the_scan_into_a_paper_attachment) {
  enum Issue { Associee, Papier, Refusee };
  struct Cas {
    const char* nom;
    std::vector<std::pair<const char*, const char*>> reglages;
    const char* type;
    std::string contenu;
    const char* parametre;
    std::vector<int32_t> reponses;
    Issue issue;
    std::string erreur;     // title: text of the report
    std::string debut_copie;
  };
  const std::string aucune = "Association d'un scan: "s + "Aucune pièce jointe sélectionnée"_w1252.c_str();
  // Here "Aucune pièce jointe sélectionnée" is the title of the box, while in `aucune` it is the
  // text.
  const std::string version = "Aucune pièce jointe sélectionnée: "_w1252.c_str() +
      std::string("Version de format PDF de la pièce jointe non acceptée en télétransmission"_w1252.c_str());
  const std::string specialite = "Association d'un scan: "s +
      "Ce type de pièce jointe n'est pas possible pour votre spécialité"_w1252.c_str();
  // A limit of 1 means 1024 bytes: 1024 passes and 1025 raises the question. The visual control is
  // off so that the first queued answer reaches the size question.
  const std::vector<std::pair<const char*, const char*>> sans_controle = {{"Controle_visuel", "N"},
                                                                         {"TailleMaxPJ", "1"}};
  const Cas cas[] = {
      {"exactly the size limit passes", sans_controle, "ORD", pdf("%PDF-1.4", 1024), "", {},
       Associee, "", "%PDF-1.4"},
      {"one byte more asks, Non: paper", sans_controle, "ORD", pdf("%PDF-1.4", 1025), "", {kNon},
       Papier, "", "%PDF-1.4"},
      {"one byte more asks, Oui: rescan", sans_controle, "ORD", pdf("%PDF-1.4", 1025), "", {kOui},
       Refusee, aucune, ""},
      {"the P parameter: paper without question", sans_controle, "ORD", pdf("%PDF-1.4", 5000),
       "P", {}, Papier, "", "%PDF-1.4"},
      {"PDF 1.3 refused after the visual control", {{"Adapte_version_PDF", "N"}}, "ORD",
       pdf("%PDF-1.3", 900), "", {kOui}, Refusee, version, ""},
      {"PDF 1.3 adapted", {{"Adapte_version_PDF", "O"}}, "ORD", pdf("%PDF-1.3", 900), "", {kOui},
       Associee, "", "%PDF-1.4"},
      {"PDF 1.3 without the version test", {{"Teste_version_PDF", "N"}}, "ORD",
       pdf("%PDF-1.3", 900), "", {kOui}, Associee, "", "%PDF-1.3"},
      {"visual control refused, no rescan: paper", {}, "ORD", pdf("%PDF-1.4", 900), "",
       {kNon, kNon}, Papier, "", "%PDF-1.4"},
      {"visual control refused, rescan", {}, "ORD", pdf("%PDF-1.4", 900), "", {kNon, kOui},
       Refusee, aucune, ""},
      {"a type not allowed for the specialty", {}, "S2", pdf("%PDF-1.4", 900), "", {},
       Refusee, specialite, ""},
      {"a type without a Pjspec row", {}, "NR", pdf("%PDF-1.4", 900), "", {}, Refusee,
       specialite, ""},
  };
  int numero = 0;
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // Removes the keys set by the previous row before applying this one's; otherwise a row relying
    // on the defaults, such as the visual control ones, would run with the earlier settings.
    for (const char* k : {"Controle_visuel", "TailleMaxPJ", "Adapte_version_PDF", "Teste_version_PDF"})
      scor(k, nullptr);
    scor("Automatique", "O");
    for (const auto& [k, v] : c.reglages) scor(k, v);
    boites_vues().clear();
    for (int32_t r : c.reponses) coquille.ajouter_reponse(r);
    const std::string source = deposer(c.type, c.contenu);
    const int32_t resultat = associer(c.parametre);
    char n[16];
    std::snprintf(n, sizeof n, "%09d", ++numero);  // a number is taken by every attempt
    EXPECT_EQ(resultat, c.issue == Refusee ? 1 : 0);
    EXPECT_EQ(erreur(), c.erreur);
    // A source left by a refusal is deleted: ORD comes first in the automatic pick, so a leftover
    // ORD scan would be taken in place of the S2 or NR scan of the last rows.
    if (c.issue == Refusee) {
      EXPECT_FALSE(existe(scor::chemin_scan(n)));
      EXPECT_FALSE(existe(scor::chemin_historique(n)));
      ::unlink(source.c_str());
      continue;
    }
    const std::string copie = lire_fichier(scor::chemin_scan(n));
    // The version is the last part of the first 8 bytes. Adapting 1.3 to 1.4 may change only
    // those, so the remainder is compared with the source byte for byte.
    EXPECT_EQ(copie.substr(0, 8), c.debut_copie);
    EXPECT_EQ(copie.substr(8), c.contenu.substr(8));
    const bool papier = c.issue == Papier;
    // A paper attachment is told by three keys together: its own number as external link, the
    // mention, and a sending date to the minute although nothing was sent.
    EXPECT_EQ(his(n, "PJExterne"), papier ? n : "");
    EXPECT_EQ(his(n, "Mention"), papier ? "Collecte papier" : "");
    EXPECT_EQ(his(n, "Envoi"), papier ? "202612161020" : "");
  }
}

// In the fixture table the row "S<n>" allows column n alone, so the permitted type reveals the
// column chosen. Specialty 24 gives column 4 and only "S4" passes; 31, between the listed 30 and
// 39, falls to column 6.
TEST_F(AssociationPJ, the_specialty_chooses_the_column_of_pjspec) {
  const struct {
    const char* specialite;
    const char* seul_permis;
  } cas[] = {{"24", "S4"}, {"29", "S3"}, {"25", "S3"}, {"30", "S2"}, {"39", "S2"},
             {"40", "S2"}, {"31", "S6"}, {"65", "S5"}, {"60", "S5"}, {"69", "S5"}, {"01", "S6"}};
  for (const auto& c : cas) {
    ecrire("PS", "Code_sp\xE9" "cialit\xE9", c.specialite);
    for (const char* t : {"S2", "S3", "S4", "S5", "S6"})
      EXPECT_EQ(PJ_TypeAutorise(t), std::string(t) == c.seul_permis ? 1 : 0)
          << c.specialite << " " << t;
    EXPECT_EQ(PJ_TypeAutorise("NR"), 0);
  }
}

// "ORD" begins with 'O', so the first field is the prescriber and the date is the prescription's,
// 20261101. "PMT" takes the practitioner and the invoice date, 20261215.
TEST_F(AssociationPJ, the_identification_names_the_prescriber_only_for_a_prescription_type) {
  EXPECT_EQ(PJ_Identification("ORD", "000000042"),
            "987654321.ORD.123456789.011234567.20261101000000.000000042");
  EXPECT_EQ(PJ_Identification("PMT", "000000042"),
            "123456789.PMT.123456789.011234567.20261215000000.000000042");
  // Without a prescriber both choices fall back together: the practitioner comes first and the
  // invoice date is used, even for "ORD".
  ZonesFacture_Definir(ZonesFacture_Principales().fse.presc_num, "");
  EXPECT_EQ(PJ_Identification("ORD", "000000042"),
            "123456789.ORD.123456789.011234567.20261215000000.000000042");
}

TEST_F(AssociationPJ, a_chosen_scan_takes_its_type_from_the_dialog_and_stays_where_it_was) {
  // A path that a shell would read as two commands reaches the viewer as one argument.
  const std::string scan = racine / "scan \"choisi\"; touch piege $(id).pdf";
  ecrire_fichier(scan, pdf("%PDF-1.4", 700));
  // Control 0 of the file panel is the chosen path; control 500 of the type dialog is a label of
  // Pjtypes, turned into its code: "Prescription de transport" gives "PMT".
  repondre_dialogue("Ouvrir la PJ|0=" + scan);
  repondre_dialogue("Association d'une Pièce Justificative|500=Prescription de transport");
  coquille.ajouter_reponse(kOui);
  ASSERT_EQ(associer(), 0) << erreur();
  EXPECT_EQ(lire_fichier(releve()), "2\n--plein\n" + scan + "\n");
  // Relative path: a shell reading the scan's name would have run its "touch" in the current
  // directory.
  EXPECT_FALSE(existe("piege"));
  EXPECT_EQ(his("000000001", "Type"), "PMT");
  EXPECT_EQ(his("000000001", "Info"), "Prescription de transport");
  // Unlike a scan picked in the interface directory, which is moved, a file chosen by the user is
  // only copied.
  EXPECT_TRUE(existe(scan));
  // No visual control from here on, so the failing attempts below need no answer for it.
  scor("Controle_visuel", "N");

  // A label that is not a type, then no file chosen.
  repondre_dialogue("Ouvrir la PJ|0=" + scan);
  repondre_dialogue("Association d'une Pièce Justificative|500=Radio");
  EXPECT_EQ(associer(), 1);
  EXPECT_EQ(erreur(), "Association d'un scan: "s + "Erreur dans l'association de pièce jointe"_w1252.c_str());
  // The first association had left "PMT"; the failed dialog must delete it, so that no later step
  // works with a stale type.
  EXPECT_EQ(profil("SCOR", "TypePJ"), "");
  repondre_dialogue("Ouvrir la PJ|Annuler");
  EXPECT_EQ(associer(), 1);
  EXPECT_EQ(erreur(), "Association d'un scan: "s + "Aucune pièce jointe sélectionnée"_w1252.c_str());
  EXPECT_EQ(cle(pj() + "/Numero.rpj", "KORUM-Orbile", "Numero_PJ"), "000000001")
      << "no number is taken before a scan and its type";

  // Automatic and complete without a scan; no invoice.
  scor("Automatique", "O");
  // With no scan deposited, this key makes the automatic mode report the absence instead of
  // opening the file panel, and the box title says "(automatique)".
  scor("Automatique_complet", "O");
  EXPECT_EQ(associer(), 1);
  EXPECT_EQ(erreur(), "Association (automatique) d'un scan: "s + "Aucune pièce jointe présentée"_w1252.c_str());
  // The automatic keys are still set, yet the plain title is expected: the missing invoice is
  // reported before the mode plays a part.
  ZonesFacture_Principales().fse.etat = kEtatVide;
  EXPECT_EQ(associer(), 1);
  EXPECT_EQ(erreur(), "Association d'un scan: Il manque la facture correspondante");
}

// Adds forged histories to the fixture, since a link is decided from the history of the attachment
// it targets and no scan is needed.
struct LienExterne : AssociationPJ {
  // Attachment `n` as a sent one: identification ending with `fin`, error and link as given.
  void historique(const std::string& dossier, const std::string& n, const std::string& fin,
                  const char* erreur_pj, const char* externe = nullptr) {
    // The folder is a parameter so that a history can exist in the back-up directory alone. A null
    // `erreur_pj` or `externe` leaves the key out, which is not the same case as a refused answer.
    const std::string f = dossier + "/P-" + n + ".his";
    ecrire(n.c_str(), "Type", "ORD", f.c_str());
    ecrire(n.c_str(), "Identification", ("987654321.ORD.123456789.011234567.20261101000000." + fin).c_str(), f.c_str());
    if (erreur_pj != nullptr) ecrire(n.c_str(), "Erreur", erreur_pj, f.c_str());
    if (externe != nullptr) ecrire(n.c_str(), "PJExterne", externe, f.c_str());
  }
  int32_t lier(const char* numero) {
    return executer([&] { return PJ_AssocierLienExterne(0, numero); });
  }
};

TEST_F(LienExterne, each_refusal_names_its_reason) {
  const std::string titre = "Association d'un scan en lien externe: "s +
                            "Sélection de la pièce jointe impossible ("_w1252.c_str();
  // One history per refusal. 17 carries the identification of 16, so it is itself a link; 18 has
  // no answer; 19 has an answer other than "A"; 20 is accepted but already carries 21, which is
  // not.
  historique(pj(), "000000017", "000000016", "A");
  historique(pj(), "000000018", "000000018", nullptr);
  historique(pj(), "000000019", "000000019", "E12");
  historique(pj(), "000000020", "000000020", "A", "000000021");
  historique(pj(), "000000021", "000000021", "sans ARL");
  const struct {
    const char* numero;
    std::string erreur;
  } cas[] = {
      {"000000017", titre + "déjà un lien externe vers la PJ: 000000016)"_w1252.c_str()},
      {"000000018", titre + "absente ou non télétransmise)"_w1252.c_str()},
      {"000000019", titre + "non correctement acquittée)"_w1252.c_str()},
      {"000000020", titre + "porte une PJ: 000000021 non télétransmise correctement ou non acquittée)"},
      {"0000000017", "Association d'un scan: "s + "Il manque la pièce jointe"_w1252.c_str()},
      {"../../x", "Association d'un scan: "s + "Il manque la pièce jointe"_w1252.c_str()},
  };
  // The last two numbers fail on their form alone: ten digits, then a text that would name a file
  // outside the folder. Both get the message for a missing attachment.
  for (const auto& c : cas) {
    boites_vues().clear();
    EXPECT_EQ(lier(c.numero), 1) << c.numero;
    EXPECT_EQ(erreur(), c.erreur) << c.numero;
  }
  EXPECT_FALSE(existe(pj() + "/P-000000001.pdf"));
}

TEST_F(LienExterne, a_link_gets_an_empty_placeholder_and_its_own_history) {
  // The linked attachment's history is only in the back-up directory.
  historique(racine / "PJbak", "000000017", "000000017", "A", "000000009");
  // 17 already carries a link to 9, but 9 was accepted, so a new link is allowed; with an
  // unaccepted one it would be refused like 20 in the test above.
  historique(pj(), "000000009", "000000009", "A");
  // Set on the invoice's own file to check that the link's history takes this value over, spaces
  // included.
  ecrire(kFacture, "RegroupFSE", "12345678   01123", hif(kFacture).c_str());
  ecrire(kFacture, "DansFSE", "", hif(kFacture).c_str());
  ASSERT_EQ(lier("000000017"), 0) << erreur();
  EXPECT_STREQ(szParam_KOB, "000000001");
  EXPECT_EQ(lire_fichier(scor::chemin_scan("000000001")), "");
  // The new link replaces 000000009: an attachment records only its latest link.
  EXPECT_EQ(his("000000017", "PJExterne"), "000000001");
  EXPECT_EQ(his("000000001", "Info"), "Lien externe sur 000000017");
  EXPECT_EQ(his("000000001", "Type"), "ORD");
  EXPECT_EQ(his("000000001", "Facture"), kFacture);
  // Ends with the number of the target, 17, and not with the link's own number 1. This difference
  // is what marks an attachment as a link and forbids linking to it in turn.
  EXPECT_EQ(his("000000001", "Identification"),
            "987654321.ORD.123456789.011234567.20261101000000.000000017");
  EXPECT_EQ(his("000000001", "RegroupFSE"), "12345678   01123");
  EXPECT_TRUE(existe(scor::chemin_document("000000001")));

  // Asked by the dialog: a typed 17 is the attachment 000000017.
  historique(pj(), "000000017", "000000017", "A", "000000009");
  // The history of 17 has just been written again with 9 as its link: the first call had made it
  // point to 000000001, a fresh link without acceptance, and a second one would have been refused.
  repondre_dialogue("Définir un numéro de PJ à relire|500=17");
  ASSERT_EQ(lier(""), 0) << erreur();
  EXPECT_EQ(his("000000002", "Info"), "Lien externe sur 000000017");
  // Not positive, not all digits, and longer than 9 digits: the dialog gives no number for any of
  // them and the command fails.
  for (const char* tape : {"0", "12a", "1234567890"}) {
    repondre_dialogue(std::string("Définir un numéro de PJ à relire|500=") + tape);
    EXPECT_EQ(lier(""), 1) << tape;
  }
}

TEST_F(AssociationPJ, the_mode_and_configuration_dialogs_write_their_keys) {
  repondre_dialogue("Définir le mode de fonctionnement SCOR|600=1");
  EXPECT_EQ(executer([] { return SCOR_DialogueModeAutomatique(0); }), 1);
  EXPECT_EQ(profil("SCOR", "Automatique"), "O");
  // Cancelling returns 0 and must leave the "O" written just before.
  repondre_dialogue("Définir le mode de fonctionnement SCOR|Annuler");
  EXPECT_EQ(executer([] { return SCOR_DialogueModeAutomatique(0); }), 0);
  EXPECT_EQ(profil("SCOR", "Automatique"), "O");

  // A starting value other than the expected one, so that the 52 read below can only come from the
  // label chosen in the dialog.
  ecrire("PS", "Region", "11");
  repondre_dialogue("Paramétrer la configuration SCOR|500=Pays de la Loire|700=300");
  EXPECT_EQ(executer([] { return SCOR_DialogueConfiguration(0); }), 1);
  EXPECT_EQ(profil("PS", "Region"), "52");
  EXPECT_EQ(profil("SCOR", "TailleMaxPJ"), "300");
  // An unknown region keeps the region; a size above 999 is not accepted.
  repondre_dialogue("Paramétrer la configuration SCOR|500=Atlantide|700=12");
  // The two fields are independent on this point: the unknown label is ignored while the size 12
  // is written, and the dialog still counts as confirmed.
  EXPECT_EQ(executer([] { return SCOR_DialogueConfiguration(0); }), 1);
  EXPECT_EQ(profil("PS", "Region"), "52");
  EXPECT_EQ(profil("SCOR", "TailleMaxPJ"), "12");
  // One above the accepted maximum: the dialog returns 0 and the size stays at 12, although the
  // region label is a valid one.
  repondre_dialogue("Paramétrer la configuration SCOR|500=Bretagne|700=1000");
  EXPECT_EQ(executer([] { return SCOR_DialogueConfiguration(0); }), 0);
  EXPECT_EQ(profil("SCOR", "TailleMaxPJ"), "12");
}

}  // namespace
}  // namespace thelvane::test

namespace thelvane::test {
namespace {

TEST_F(AssociationPJ, the_installer_wires_the_commands_and_the_batch_documents) {
  AssociationPJ_Installer();
  // Setting a writer returns the one it replaces, so giving the same function again reads what the
  // installer put there without changing it.
  EXPECT_EQ(LotPJ_DefinirEcrivainDocument(SCANORDO_Ecrire), &SCANORDO_Ecrire);
  for (CodeCommande code : {601, 602, 604, 605})
    EXPECT_NE(Commande_Gestionnaire(code), Commande_GestionnaireNonDisponible()) << code;
  // Without the practitioner card both associations stop before taking a number.
  for (CodeCommande code : {601, 602}) {
    boites_vues().clear();
    // Called on the test's own thread, without executer: the card check stops the command before
    // any dialog that would need the queue served.
    Commande_Gestionnaire(code)(0, code);
    EXPECT_EQ(erreur(), "SCOR: Carte CPS non lue") << code;
  }
  // The counter file is created with the first number, so its absence shows that neither command
  // took one.
  EXPECT_FALSE(existe(pj() + "/Numero.rpj"));
  // The command table is global; without this the handlers would stay wired for the tests that
  // follow.
  Commande_ReinitialiserPourTests();
}

}  // namespace
}  // namespace thelvane::test
