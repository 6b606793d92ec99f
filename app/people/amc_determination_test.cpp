/*
 * These tests run the determination on zones written as text and compare what it leaves behind:
 * the groups 1100, 1321, 1330, 1440 and 1450, the rights zone, the messages of Erreurs.par and the
 * mode. A case sets the main profile, queues any answers to the questions, then calls
 * `determiner`, which builds both zones, runs `DeterminerAMC` once and turns the result back into
 * text. Profile, tables, directory services and the practitioner's card come from the fixture, and
 * a table of cases changes a few of them between runs. Settings therefore last from one case to
 * the next inside a test, which is why the loops rewrite or delete them at the start of each case.
 */
#include "amc_determination.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commande.h"
#include "coquille.h"
#include "dialogue_patient_essai_test.h"
#include "erreurs_kob.h"
#include "facture_courante.h"
#include "norme_tab_test.h"
#include "services_commande.h"
#include "services_pont.h"
#include "zone_essai_test.h"

namespace {

using thelvane::test::depuis_texte;
using thelvane::test::Octets;
using thelvane::test::vers_texte;

// With this bit in `Mode_KOB` no question is shown and the default answers are taken. Cases that
// script answers must run without it, otherwise their answers are not asked for.
constexpr uint64_t kSansDialogue = 0x20;

// The invoice zone as the invoice definition leaves it for the determination: head groups,
// speciality 01, the insured's fund, empty 1321, 1330 and 1450, sickness nature.
std::string facture(const std::string& drapeaux = "0") {
  // The flags go into 1100.2, so the text must agree with the `drapeaux` passed to
  // `DeterminerAMC`; `determiner` fills both from one value. The number of separators fixes the
  // number of fields: 1100 has ten here, and `decision` relies on that to place the cancellation
  // letter in the tenth.
  return "1100||" + drapeaux + "||||||||\n" +
         "1110|000000001||202606150000|||\n"
         "1120|10000001|1|NOM|PRENOM||01|||||||||||\n"
         "1310|01|751|0751||\n"
         "1321|||||||||||||\n"
         "1330|||\n"
         "1410|2|\n"
         "1440|||\n"
         "1450||\n"
         "1511||\n";
}

// The insured (régime 01, fund 751, centre 0751) and one beneficiary; 104.15-17 the service
// code and its period.
const std::string kAssure = "101||||||||||01|751|0751\n";
std::string beneficiaire(const std::string& service = "", const std::string& debut = "",
                         const std::string& fin = "") {
  // The eleven separators carry the group from field 3 (PRENOM) to field 14, so the next one opens
  // field 15. Adding or removing one would shift the service code and its period into fields with
  // another meaning.
  return "104|NOM||PRENOM" + std::string(11, '|') + "|" + service + "|" + debut + "|" + fin + "\n";
}
// A separate-management support open in 2026: AMC number, convention data, member, indicator,
// period, routing, host, domain, ZUV routing.
std::string support109(const std::string& numero, const std::string& convention,
                       const std::string& indicateur = "32", const std::string& domaine = "DOM") {
  // Host 123 and domain DOM are chosen to differ from those of the conventions table. A case whose
  // convention is found shows them replaced, for example by 007 and DOMAINE-AMC.FR, which proves
  // that the routing was rewritten in the rights zone.
  return "109|" + numero + "|" + convention + "|ADH00001|" + indicateur +
         "|202601010000|202612310000|RT|123|" + domaine + "|4||\n";
}
// The attestation presented ('2').
const std::string kAttestation = "112|2|||||\n";

// The practitioner card: situation 1 with convention code 1 and speciality 01.
const std::string kCartePS = "1|NOM\n2||||||||||||" "|1|01\n";

// Owns the bytes that a global zone points into. The object must outlive each use of that zone,
// and `octets` must not be resized after `poser`, since a reallocation would leave `donnees`
// dangling.
struct Zone {
  Octets octets;
  // `marge` is the free room behind the groups: `utilise` stops at the end of the text while
  // `capacite` includes the margin. With a margin of 0 no edit that lengthens the zone can fit.
  void poser(ZoneGroupes& z, const std::string& texte, uint64_t marge) {
    octets = depuis_texte(texte);
    const uint64_t u = octets.size();
    octets.resize(u + marge);
    z.donnees = octets.data();
    z.capacite = octets.size();
    z.utilise = u;
  }
};

// The groups of a zone's text form whose id is listed, one line each.
std::string groupes(const std::string& texte, std::initializer_list<const char*> ids) {
  // Lines come out in the order of the zone, not in that of `ids`, so a comparison also checks the
  // order of the groups. The separator added to the id keeps a short id such as 110 from matching
  // 1100.
  std::string r;
  std::size_t p = 0;
  while (p < texte.size()) {
    const std::size_t fin = texte.find('\n', p);
    const std::string ligne = texte.substr(p, fin - p);
    for (const char* id : ids)
      if (ligne == id || ligne.rfind(std::string(id) + "|", 0) == 0) r += ligne + "\n";
    p = fin == std::string::npos ? texte.size() : fin + 1;
  }
  return r;
}

// The directory as the tests script it: an address, nothing, or a search to refine.
struct AnnuaireScripte {
  enum { adresse, rien, erreur } reponse = rien;
  int appels = 0;
};
// The directory services are plain function pointers that cannot carry a test's state, so the
// script sits in one static object. It outlives a test: `SetUp` and the directory cases reset it,
// or an earlier answer and call count would remain.
AnnuaireScripte& annuaire() {
  static AnnuaireScripte a;
  return a;
}
// Returns 1 whatever the script says. An address is recognised by section `DRE` of the main
// profile, and a search to refine by `annuaire_erreur`, so the return value alone does not tell
// the outcomes apart. The values differ from the table's (R9 against RT, host 456 against 007),
// which lets the expected 1321 show where the routing came from.
int32_t annuaire_rechercher(int64_t) {
  ++annuaire().appels;
  if (annuaire().reponse != AnnuaireScripte::adresse) return 1;
  const char* p = Chemin_ProfilPrincipal();
  WritePrivateProfileString("DRE", "Adressage", "OPDRE01/R9/456/annuaire.fr/8/X", p);
  WritePrivateProfileString("DRE", "Operateur", "OPDRE01", p);
  WritePrivateProfileString("DRE", "Routage", "R9", p);
  WritePrivateProfileString("DRE", "Hote", "456", p);
  WritePrivateProfileString("DRE", "Domaine", "annuaire.fr", p);
  WritePrivateProfileString("DRE", "Aiguillage", "4", p);
  WritePrivateProfileString("DRE", "Type_convention", "SP", p);
  return 1;
}
void annuaire_terminer(int64_t) {}
int32_t annuaire_erreur() { return annuaire().reponse == AnnuaireScripte::erreur ? 1 : 0; }

// Gives each test a private application folder with an Interface subfolder, the three norm tables
// and the scripted directory. What it replaces outside that folder is either saved for `TearDown`
// or cleared there.
class DeterminationAMC : public thelvane::test::EssaiDialoguePatient {
 protected:
  void SetUp() override {
    EssaiDialoguePatient::SetUp();
    interface_ = dossier_.chemin() + "/Interf";
    std::filesystem::create_directories(interface_);
    WritePrivateProfileString(Ini_SectionRepertoires(), "Interface", interface_.c_str(),
                              Chemin_ProfilPrincipal());
    thelvane::test::installer_norme_tab(dossier_.chemin(), {"Convention", "Regroup", "Correspond"});
    // `Pont_DefinirServices` hands back the services in place while installing the new ones.
    // Installing an empty set and then putting the old one back is thus a way to read the current
    // services, kept here for `TearDown`.
    pont_ = Pont_DefinirServices(ServicesPont{});
    Pont_DefinirServices(pont_);
    Commande_InstallerServicesPont();
    ErreursKOB_Installer();
    // The same exchange, made after the command services are installed so that `s` holds them:
    // only the message box is replaced and the rest goes back as it was. Done earlier, the change
    // would come before the installation of the command services.
    ServicesPont s = Pont_DefinirServices(ServicesPont{});
    s.boite_message = BoiteMessage;
    Pont_DefinirServices(s);
    // The conventions list is shown only when several rows qualify.
    regler(Ini_SectionParametres(), "Voir_table", "N");
    annuaire() = AnnuaireScripte{};
    // The services in place before are kept because some cases install an empty set, and
    // `TearDown` must restore what preceded the test rather than what its last case left.
    annuaire_avant_ = AnnuaireAMC_DefinirServices(
        ServicesAnnuaireAMC{annuaire_rechercher, annuaire_terminer, annuaire_erreur});
    carte_ps_.poser(ZonePS, kCartePS, 0);
    ErreurRetenue = ErreurRetenueKOB{};
  }
  void TearDown() override {
    AnnuaireAMC_DefinirServices(annuaire_avant_);
    Pont_DefinirServices(pont_);
    // The zones are emptied because `ZonePS` points into `carte_ps_`, which dies with the fixture;
    // a later test would otherwise read freed memory.
    for (ZoneGroupes* z : {&ZoneFacture, &ZoneDroitsPatient, &ZonePS}) *z = ZoneGroupes{};
    Mode_KOB = 0;
    ErreurRetenue = ErreurRetenueKOB{};
    EssaiDialoguePatient::TearDown();
  }
  void regler(const char* section, const char* cle, const char* valeur) {
    // A null `valeur` deletes the key, and a null `cle` deletes the whole section. The case loops
    // use this to return to an absent setting, which is not the same as an empty one.
    WritePrivateProfileString(section, cle, valeur, Chemin_ProfilPrincipal());
  }

  struct Resultat {
    int32_t code;
    std::string facture;  // 1100, 1321, 1330
    std::string droits;   // the whole rights zone
    std::string erreurs;  // Erreurs.par: refusals, warnings, questions and their answers
    std::string forcage;  // 1440
    uint64_t mode;        // Mode_KOB once the determination is over
  };
  // One complete run on fresh zones. The default mode is a host command without dialogs, and
  // `marge` gives both zones the same free room. Profile settings, tables and queued answers must
  // be in place before the call.
  Resultat determiner(const std::string& droits, char tp, uint64_t drapeaux,
                      uint64_t mode = kModeCommandeHote | kSansDialogue,
                      uint64_t marge = 512) {
    Zone f, d;
    f.poser(ZoneFacture, facture(std::to_string(drapeaux)), marge);
    d.poser(ZoneDroitsPatient, droits, marge);
    Mode_KOB = mode;
    ErreurRetenue = ErreurRetenueKOB{};
    const int32_t r = DeterminerAMC(0, 1, tp, drapeaux);
    // Read before the reset below, because the determination may change the mode and some tests
    // check what it leaves.
    const uint64_t mode_apres = Mode_KOB;
    Mode_KOB = 0;
    // A call with four nulls flushes the profile cache, so that the messages just written are in
    // Erreurs.par when it is read as an ordinary file.
    WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
    const std::string chemin = interface_ + "/Erreurs.par";
    std::string erreurs;
    if (std::filesystem::exists(chemin)) {
      erreurs = thelvane::test::lire_fichier(chemin);
      // Removed after reading, so that the next run's messages cannot be confused with this one's
      // and a missing file means that nothing was reported.
      std::filesystem::remove(chemin);
    }
    Resultat res{r,
                 groupes(vers_texte(ZoneFacture.donnees, ZoneFacture.utilise), {"1100", "1321", "1330", "1450"}),
                 vers_texte(ZoneDroitsPatient.donnees, ZoneDroitsPatient.utilise), erreurs,
                 groupes(vers_texte(ZoneFacture.donnees, ZoneFacture.utilise), {"1440"}),
                 mode_apres};
    // `f` and `d` are local to this call. The global zones are detached once their text has been
    // extracted, before the buffers are destroyed.
    ZoneFacture = ZoneGroupes{};
    ZoneDroitsPatient = ZoneGroupes{};
    return res;
  }

  std::string interface_;
  ServicesPont pont_;
  ServicesAnnuaireAMC annuaire_avant_;
  Zone carte_ps_;
};

// The head and complementary groups of an invoice whose part is defined: the flags and the
// cancellation-DRE letter, 1321 and 1330 as given, 1450 kept.
std::string decision(const std::string& drapeaux, const std::string& annulation,
                     const std::string& g1321, const std::string& g1330) {
  // An empty `g1330` leaves out the whole line, which means that the group must be gone from the
  // invoice, not merely blank. This is the case of the C2S and ACS contracts billed to the
  // organism "         M".
  return "1100||" + drapeaux + "||||||||" + annulation + "\n" + g1321 + "\n" +
         (g1330.empty() ? "" : g1330 + "\n") + "1450||\n";
}

TEST_F(DeterminationAMC, decides_the_complementary_part_case_by_case) {
  const std::string blancs16(16, ' ');
  struct Cas {
    const char* nom;
    std::string droits;
    char tp;
    uint64_t drapeaux;
    const char* tp_coord;  // [Remboursement] TP_coord of the main profile
    std::vector<int32_t> reponses;  // the questions shown and answered so (none: not shown)
    int32_t code;
    std::string facture;         // 1100, 1321, 1330, 1450 after (refusals: unchanged)
    std::string droits_apres;    // empty: unchanged
    std::string message;         // in Erreurs.par
  };
  // The support's data 1SPCRI reads as convention code 1, type SP and criterion CRI. The expected
  // 1330.2 is then "01", speciality "01", code "1", "SP", "CRI" padded to nine characters, three
  // blanks and 'C', hence nine blanks between CRI and the final letter.
  const std::string convention = kAssure + beneficiaire() + support109("12345678", "1SPCRI") + kAttestation;
  // The data 1AB gives a code and a type but no criterion, so two rows of the table qualify. With
  // dialogs off the first one wins, and its criterion C01 appears in the expected 1330.2.
  const std::string deux = kAssure + beneficiaire() + support109("23456789", "1AB") + kAttestation;
  // C2S managed by an insurer: separate support whose indicator begins with 6.
  const std::string c2s = kAssure + beneficiaire() + support109("12345678", "1SPCRI", "62") + kAttestation;
  // A mutual has no convention data of its own to search by. The expected type is RO and the
  // criterion is the insured's régime, fund and centre put together: 01, 751 and 0751 give
  // 017510751, which fills the nine characters exactly.
  const std::string mutuelle = kAssure + beneficiaire() +
                               "107|87654321|OOOOOOOO|02|||\n108|202601010000|202612310000\n";
  // What a refusal must leave when nothing was written before it. It differs from the mutual
  // without third party payment, which answers 1 and expects 1321, 1330 and 1450 to be removed: a
  // result of 1 does not imply that a complementary part exists.
  const std::string sans_part = "1100||0||||||||\n1321|||||||||||||\n1330|||\n1450||\n";
  // An expected text left empty is not compared. A case that has to show a zone unchanged must
  // spell it out, as the one without any number does for both the invoice and the rights.
  const Cas cas[] = {
      {"a convention found", convention, 'O', 0, "", {}, 1,
       decision("0", "1",
                "1321||12345678|ADH00001|" + blancs16 + "|2 T1|1SPCRI|99|RT|DOMAINE-AMC.FR|32|007||",
                "1330|900000001|01011SPCRI         C|"),
       kAssure + beneficiaire() +
           "109|12345678|1SPCRI|ADH00001|32|202601010000|202612310000|RT|007|DOMAINE-AMC.FR|4||\n" +
           kAttestation,
       "Convention choisie"},
      // The table's ZUV routing 8 replaces the support's 4: the attestation is presented.
      {"two conventions, dialogs off: the first", deux, 'O', 0, "", {}, 1,
       decision("0", "",
                "1321||23456789|ADH00001|" + blancs16 + "|2 T1||99|R1|PREMIERE.FR|32|101||",
                "1330|900000003|01011ABC01         C|"),
       "", "Choix de la premi\xE8re convention"},
      {"C2S by an insurer, the single management preferred", c2s, 'O', 1, "O", {}, 1,
       decision("1", "", "1321|89|         M|        |" + blancs16 + "|2 T1||99|||62|||", ""),
       kAssure + beneficiaire() + kAttestation + "107||||||\n108|202601010000|202612310000\n",
       "CMU compl\xE9mentaire en gestion s\xE9par\xE9" "e"},
      {"C2S by an insurer, both questions answered Non", c2s, 'O', 1, "O", {3, 3}, 1,
       decision("0", "1",
                "1321||12345678|ADH00001|" + blancs16 + "|2 T1|1SPCRI|99|RT|DOMAINE-AMC.FR|32|007||",
                "1330|900000001|01011SPCRI         C|"),
       kAssure + beneficiaire("0", "000000000000", "000000000000") +
           "109|12345678|1SPCRI|ADH00001|32|202601010000|202612310000|RT|007|DOMAINE-AMC.FR|4||\n" +
           kAttestation,
       "CMU en gestion s\xE9par\xE9" "e"},
      {"ACS contract A in coordinated third party payment",
       kAssure + beneficiaire("12", "20260101", "20261231"), 'O', 0, "O", {}, 1,
       decision("0", "", "1321|91|         M|        |" + blancs16 + "|4 T1||99|||62|||", ""), "",
       ""},
      {"a mutual reached through the correspondence and groupings tables", mutuelle, 'O', 0, "", {}, 1,
       decision("0", "", "1321||87654321|        |" + blancs16 + "|4 T1||99|||02|||",
                "1330|900000006|01011RO017510751   C|"),
       kAssure + beneficiaire() + "107|87654321|OOOOOOOO|02|||M\n108|202601010000|202612310000\n",
       "Convention choisie"},
      {"a mutual without third party payment: no complementary part", mutuelle, 'N', 0, "", {}, 1,
       "1100||0||||||||\n", mutuelle, ""},
      {"no number at all", kAssure + beneficiaire(), 'O', 0, "", {}, 0, sans_part,
       kAssure + beneficiaire(), "Aucun num\xE9ro AMC ou de mutuelle renseign\xE9 en carte ou en support"},
      {"addressing incomplete", convention, 'N', 0, "", {}, 0, "", "",
       "Donn\xE9" "es d'adressage incompl\xE8tes : DRE impossible"},
      {"indicator 00", kAssure + beneficiaire() + support109("34567890", "1SP", "") + "112|4|||||\n",
       'O', 0, "", {}, 0, "", "", "Indicateur de traitement non valoris\xE9 ou nul : DRE impossible"},
      {"no convention", kAssure + beneficiaire() + support109("11223344", "1SPCRI") + kAttestation,
       'O', 0, "", {}, 0, "", "", "aucune convention trouv\xE9" "e"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // Deletes the key when the case names no value, so that the 'O' of a C2S case does not reach
    // the cases after it.
    regler("Remboursement", "TP_coord", c.tp_coord[0] ? c.tp_coord : nullptr);
    for (int32_t reponse : c.reponses) coquille_.ajouter_reponse(reponse);
    // Queued answers are of use only if the questions are shown, so dialogs are turned off just
    // for the cases that have none. The same C2S support thus gives contract 89 by default, and
    // the separate support's convention when both questions are answered Non.
    const Resultat r = determiner(c.droits, c.tp, c.drapeaux,
                                  kModeCommandeHote | (c.reponses.empty() ? kSansDialogue : 0));
    EXPECT_EQ(r.code, c.code) << r.erreurs;
    if (!c.facture.empty()) {
      EXPECT_EQ(r.facture, c.facture);
    }
    if (!c.droits_apres.empty()) {
      EXPECT_EQ(r.droits, c.droits_apres);
    }
    if (!c.message.empty()) {
      EXPECT_NE(r.erreurs.find(c.message), std::string::npos) << r.erreurs;
    }
  }
}

// A conventions table of one row for the support of kConvention, whose operator names the table.
void table_conventions(const std::string& dossier, const std::string& nom, const std::string& operateur) {
  // The row has seventeen columns and the operator is the fourteenth. As 1330.1 receives the
  // operator, a different one in each table acts as a marker of the table that was read.
  thelvane::test::ecrire_fichier(
      dossier + "/" + nom + ".tab",
      nom + "\r\nVersion: 1\r\n#DEBUT\r\n12345678,M,0,SP,CRI,T,X,X,0,4,1,0,X," + operateur +
          ",RT,7,dom.fr\r\n#FIN\r\n");
}

TEST_F(DeterminationAMC, the_preliminary_refusals_and_questions) {
  const std::string avec_109 = kAssure + beneficiaire() + support109("12345678", "1SPCRI") + kAttestation;
  auto mutuelle = [](const std::string& numero, const std::string& garanties) {
    return kAssure + beneficiaire() + "107|" + numero + "|" + garanties +
           "|02|||\n108|202601010000|202612310000\n";
  };
  struct Cas {
    const char* nom;
    std::string droits;
    char tp;
    uint64_t drapeaux;
    const char* tp_coord;
    std::vector<int32_t> reponses;  // the questions shown and answered so (none: not shown)
    int32_t code;
    std::string message;
  };
  // Indicator 32 passes in the other tests. Changing only its first digit (12) brings the refusal
  // of third party payment, and changing only its second (30) the refusal of the DRE, so each
  // refusal is tied to one digit.
  const Cas cas[] = {
      {"free medical care", avec_109, 'O', 0x800, "", {}, 0, "Soins M\xE9" "dicaux Gratuits"},
      {"a victim of an attack", avec_109, 'O', 0x4, "", {}, 0, "victimes d'attentat"},
      {"C2S flag without C2S data: a warning only", avec_109, 'O', 0x1, "", {}, 1,
       "Les donn\xE9" "es CMU sont absentes"},
      {"referenced C2S, coordinated payment refused by default", mutuelle("88888888", "OOOOOOOO"),
       'N', 0, "N", {}, 0, "Attestation AMC non d\xE9" "finie"},
      {"referenced C2S, coordinated payment by default", mutuelle("88888888", "OOOOOOOO"), 'N', 0,
       "O", {}, 1, "CMU r\xE9" "f\xE9renc\xE9" "e"},
      {"closed guarantees, going on by default", mutuelle("87654321", "NNNNNNNN"), 'N', 0, "", {},
       1, "Garanties ferm\xE9" "es"},
      {"closed guarantees, answered Non", mutuelle("87654321", "NNNNNNNN"), 'N', 0, "", {3}, 0,
       "Garanties AMC ferm\xE9" "es"},
      {"third party payment not allowed by the indicator",
       kAssure + beneficiaire() + support109("12345678", "1SPCRI", "12") + kAttestation, 'O', 0, "",
       {}, 0, "Tiers payant AMC non autoris\xE9"},
      {"no DRE allowed by the indicator",
       kAssure + beneficiaire() + support109("12345678", "1SPCRI", "30") + kAttestation, 'O', 0, "",
       {}, 0, "Elaboration de DRE non autoris\xE9" "e"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    regler("Remboursement", "TP_coord", c.tp_coord[0] ? c.tp_coord : nullptr);
    for (int32_t reponse : c.reponses) coquille_.ajouter_reponse(reponse);
    const Resultat r = determiner(c.droits, c.tp, c.drapeaux,
                                  kModeCommandeHote | (c.reponses.empty() ? kSansDialogue : 0));
    EXPECT_EQ(r.code, c.code) << r.erreurs;
    // Checked for accepted cases too: a warning, or a question answered by default, must leave its
    // trace even though the determination goes on.
    EXPECT_NE(r.erreurs.find(c.message), std::string::npos) << r.erreurs;
    // A refusal kept for the host ends the command's series (its mode reduced to 1); after the
    // warning the determination went on, and the rest of the command with it, in the mode given.
    if (c.code == 1 && c.reponses.empty() && c.drapeaux == 0x1) {
      EXPECT_EQ(r.mode, kModeCommandeHote | kSansDialogue);
    } else if (c.code == 0) {
      // For the cases run without dialogs this shows that the 0x20 bit was dropped by the refusal.
      // The case answered Non was already started in this mode, so there it shows only that
      // nothing was added.
      EXPECT_EQ(r.mode, kModeCommandeHote);
    }
  }
}

TEST_F(DeterminationAMC, a_support_expired_at_the_act_settings_date_marks_the_invoice) {
  // The support's period ended before the reference date: rights closed, the card's data
  // confirmed ('4'), no convention data to search by.
  const std::string ferme = kAssure + beneficiaire() +
                            "109|12345678|1SPCRI|ADH00001|32|202501010000|202512310000|RT|123|DOM|4||\n"
                            "112|4|||||\n";
  const std::string blancs16(16, ' ');
  struct Cas {
    const char* nom;
    const char* date2;  // [AMC] Date2 of the act settings
    std::string drapeaux;
    std::string forcage;
  };
  // The support ends on 31/12/2025 and that day still counts as open; one day later 'D' appears
  // both in 1100.9 and in 1440.2. The two dates stand on either side of the limit, so a comparison
  // that excluded the last day would fail the first case.
  const Cas cas[] = {
      {"still open at that date", "31/12/2025", "1100||0||||||||1\n", "1440|||\n"},
      {"expired at that date", "01/01/2026", "1100||0|||||||D|1\n", "1440||D|\n"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    regler("AMC", "Date2", c.date2);
    const Resultat r = determiner(ferme, 'O', 0);
    EXPECT_EQ(r.code, 1) << r.erreurs;
    // Identical for both dates: the member is blank and the convention data and indicator are
    // empty although the support holds them, while type SP and criterion CRI still reach 1330.2.
    // Only the flags and 1440 depend on Date2.
    EXPECT_EQ(r.facture, c.drapeaux +
                             "1321||12345678|        |" + blancs16 +
                             "|4 T1||99|RT|DOMAINE-AMC.FR||007||\n"
                             "1330|900000001|01011SPCRI         C|\n1450||\n");
    EXPECT_EQ(r.forcage, c.forcage);
  }
}

// An OCT invoice whose act settings recycle the complementary part alone: '5' in the fourth
// character of 1321.5 only while the current invoice's data file already holds group 1321,
// '6' otherwise.
TEST_F(DeterminationAMC, a_recycled_complementary_part_keeps_5_only_when_the_data_file_holds_1321) {
  const std::string fse = dossier_.chemin() + "/FSE";
  std::filesystem::create_directories(fse);
  regler(Ini_SectionRepertoires(), "FSE", fse.c_str());
  regler("Fichiers", "OCT", "O");
  regler("Fichiers", "Type_OCT", "E");
  regler("Recyclage", "Part_RC", "O");
  // The invoice identifier gives the data file its name: 000000007 leads to File000000007.kob in
  // the FSE folder. Both must change together, or the file written below would not be the one
  // looked up.
  IdFactureCourante_Definir("000000007");
  const std::string kob = fse + "/File000000007.kob";
  const std::string droits =
      kAssure + beneficiaire() + support109("12345678", "1SPCRI") + kAttestation;
  struct Cas {
    const char* nom;
    const char* donnees;  // the data file's groups, null: no data file
    char quatrieme;
  } cas[] = {
      {"the data file holds 1321", "1110|000000007\n1321||12345678|ADH00001\n", '5'},
      {"the data file holds no 1321", "1110|000000007\n1330|900000001\n", '6'},
      {"no data file", nullptr, '6'},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // Deleted first in each case, so that the last one really runs without a data file instead of
    // finding the previous case's.
    std::filesystem::remove(kob);
    if (c.donnees != nullptr) {
      const Octets o = depuis_texte(c.donnees);
      thelvane::test::ecrire_fichier(kob, std::string(o.begin(), o.end()));
    }
    const Resultat r = determiner(droits, 'O', 0);
    ASSERT_EQ(r.code, 1) << r.erreurs;
    const std::size_t g = r.facture.find("1321|");
    // Must stop the test here: the search below, started from `npos`, would wrap round to the
    // beginning of the text and compare part of another group.
    ASSERT_NE(g, std::string::npos) << r.facture;
    std::size_t p = g;
    // Each turn moves past one separator: the first lands on field 1, the fifth on field 5. In
    // "1321||12345678|ADH00001|…|2 T5" that is the start of "2 T5", whose fourth character is the
    // one under test.
    for (int i = 0; i < 5; ++i) p = r.facture.find('|', p) + 1;
    EXPECT_EQ(r.facture.substr(p, 4), std::string("2 T") + c.quatrieme) << r.facture;
  }
  FactureCourante_ReinitialiserPourTests();
}

TEST_F(DeterminationAMC, the_conventions_table_is_named_after_the_practitioner_and_speciality) {
  const std::string support = kAssure + beneficiaire() + support109("12345678", "1SPCRI") + kAttestation;
  using Tables = std::vector<std::pair<std::string, std::string>>;  // (table, its operator)
  struct Cas {
    const char* nom;
    const char* identifiant;  // [PS] Identifiant (the billing number 12345678 is not a centre's)
    const char* cabinet;      // [Paramètres] Cabinet_groupe
    bool centre_sante;        // CS.par in the application folder
    Tables tables;
    std::string operateur;    // 1330.1: the table read
  };
  // A name grows from Convention by a suffix at a time: speciality 01 gives Convention_01, then
  // family 1 gives Convention_01_1 when CS.par is present. Most cases also supply the plain table,
  // so a wrong choice shows up as another operator rather than as a missing table.
  const Cas cas[] = {
      {"the speciality's table", "", "N", false, {{"Convention", "OP"}, {"Convention_01", "OP01"}}, "OP01"},
      {"its family's with CS.par", "", "N", true,
       {{"Convention", "OP"}, {"Convention_01", "OP01"}, {"Convention_01_1", "OP01F1"}}, "OP01F1"},
      {"no family without CS.par", "", "N", false, {{"Convention", "OP"}, {"Convention_01_1", "OP01F1"}}, "OP"},
      {"the practitioner's own", "PRAT01", "N", false,
       {{"Convention", "OP"}, {"PRAT01_Convention", "OPP"}, {"PRAT01_Convention_01", "OPP01"}}, "OPP01"},
      {"a group practice drops the identifier", "PRAT01", "O", false,
       {{"Convention", "OP"}, {"PRAT01_Convention", "OPP"}}, "OP"},
      // A table one folder up would be reached by the name if the identifier were taken as
      // it is.
      {"an identifier that names no file is dropped", "../PRAT", "N", false,
       {{"Convention", "OP"}, {"../PRAT_Convention", "OPFUITE"}}, "OP"},
  };
  int i = 0;
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // Tables sits one level below a folder of its own for each case. The name ../PRAT_Convention
    // of the last case is therefore written to cas6 itself, outside Tables, where no other case
    // can meet it.
    const std::string tables = dossier_.chemin() + "/cas" + std::to_string(++i) + "/Tables";
    std::filesystem::create_directories(tables);
    RepertoireCharge_Definir("Tables", tables.c_str());
    for (const auto& [table, operateur] : c.tables) table_conventions(tables, table, operateur);
    regler("PS", "Num\xE9ro", "12345678");
    regler("PS", "Identifiant", c.identifiant);
    regler(Ini_SectionParametres(), "Cabinet_groupe", c.cabinet);
    const std::string cs = dossier_.chemin() + "/CS.par";
    if (c.centre_sante)
      thelvane::test::ecrire_fichier(cs, "[CS]\r\n");
    else
      std::filesystem::remove(cs);
    const Resultat r = determiner(support, 'O', 0);
    EXPECT_EQ(r.code, 1) << r.erreurs;
    // The separator after the operator matters: without it, the expected OP would also be found in
    // OP01 or OPP.
    EXPECT_NE(r.facture.find("1330|" + c.operateur + "|"), std::string::npos) << r.facture;
  }
  RepertoireCharge_Definir("Tables", dossier_.chemin().c_str());
}

TEST_F(DeterminationAMC, the_directory_answers_an_address_nothing_or_a_search_to_refine) {
  const std::string support = kAssure + beneficiaire() + support109("12345678", "1SPCRI") + kAttestation;
  const std::string blancs16(16, ' ');
  const std::string par_table =
      decision("0", "1",
               "1321||12345678|ADH00001|" + blancs16 + "|2 T1|1SPCRI|99|RT|DOMAINE-AMC.FR|32|007||",
               "1330|900000001|01011SPCRI         C|");
  struct Cas {
    const char* nom;
    const char* hote;  // [SELAMC] Host
    bool installe;     // the directory's services installed (else not available in this version)
    decltype(AnnuaireScripte::reponse) reponse;
    bool sans_table;   // the conventions table removed
    int32_t code;
    int appels;
    std::string facture;
    std::string message;
  };
  // Only the first case goes without a conventions table, which proves that an address from the
  // directory is enough. It expects no cancellation letter in 1100.10, whereas the cases that fall
  // back on the table expect its "1".
  const Cas cas[] = {
      // The directory's address and operator; 1330.2 ends with 'A' and no conventions table is
      // needed.
      {"an address", "annuaire.local", true, AnnuaireScripte::adresse, true, 1, 1,
       decision("0", "",
                "1321||12345678|ADH00001|" + blancs16 + "|2 T1|1SPCRI|99|R9|annuaire.fr|32|456||",
                "1330|OPDRE01|01011SPCRI         A|"),
       ""},
      {"nothing: the tables", "annuaire.local", true, AnnuaireScripte::rien, false, 1, 1, par_table, ""},
      {"a search to refine", "annuaire.local", true, AnnuaireScripte::erreur, false, 0, 1, "",
       "Erreur dans la recherche en ligne - revoir la d\xE9" "finition du support AMC"},
      {"not configured", "none", true, AnnuaireScripte::adresse, false, 1, 0, par_table, ""},
      {"not available in this version: the tables", "annuaire.local", false,
       AnnuaireScripte::adresse, false, 1, 0, par_table, ""},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    regler("SELAMC", "Host", c.hote);
    // Deletes the whole section: the address written by the first case would otherwise still be
    // there when the directory finds nothing.
    regler("DRE", nullptr, nullptr);
    annuaire() = AnnuaireScripte{};
    annuaire().reponse = c.reponse;
    AnnuaireAMC_DefinirServices(c.installe ? ServicesAnnuaireAMC{annuaire_rechercher, annuaire_terminer,
                                                                annuaire_erreur}
                                           : ServicesAnnuaireAMC{});
    if (c.sans_table)
      std::filesystem::remove(dossier_.chemin() + "/Convention.tab");
    else
      thelvane::test::installer_norme_tab(dossier_.chemin(), {"Convention"});
    const Resultat r = determiner(support, 'O', 0);
    EXPECT_EQ(r.code, c.code) << r.erreurs;
    EXPECT_EQ(annuaire().appels, c.appels);
    if (!c.facture.empty()) {
      EXPECT_EQ(r.facture, c.facture);
    }
    if (!c.message.empty()) {
      EXPECT_NE(r.erreurs.find(c.message), std::string::npos) << r.erreurs;
    }
  }
}

TEST_F(DeterminationAMC, an_over_full_zone_refuses_and_leaves_both_zones_unchanged) {
  const std::string support = kAssure + beneficiaire() + support109("12345678", "1SPCRI") + kAttestation;
  for (uint64_t marge : {0u, 8u, 24u}) {
    SCOPED_TRACE(marge);
    const Resultat r = determiner(support, 'O', 0, kModeCommandeHote | kSansDialogue, marge);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.facture, "1100||0||||||||\n1321|||||||||||||\n1330|||\n1450||\n");
    EXPECT_EQ(r.droits, support);
    EXPECT_NE(r.erreurs.find("Zone pleine"), std::string::npos) << r.erreurs;
  }
}

}  // namespace
