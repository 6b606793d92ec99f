// End to end: faults found by driving the headless application as its receivers read it.
// - A host defines the patient from a flux carrying work-accident organisms, for the insured
//   person and for another beneficiary: the "AT" section of Patient.par, read back by python3's
//   configparser, holds them in both cases.
// - With both cards at the reader, an invoice is made and its documents asked for on the
//   program's input: the receipt and the exam voucher, read through pdftotext, name the
//   practitioner's speciality; an act done by another practitioner is formatted on the test norm
//   and its B2 act record, read field by field by python3, carries him; the accident date of the
//   acts flux is held to the calendar by the private-life accident question.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "application_test.h"
#include "facture_reelle_test.h"
#include "route_facture_test.h"
#include "route_lots_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
using namespace thelvane::test;

// The keys of one section of an ini file read as Windows-1252 by configparser ("key=value",
// sorted, space separated), or "(none)" without that section.
std::string section_ini(const std::string& fichier, const std::string& section) {
  const std::string script =
      "import configparser, sys\n"
      "c = configparser.RawConfigParser(strict=False, interpolation=None)\n"
      "c.optionxform = str\n"
      "c.read_file(open(sys.argv[1], encoding='cp1252'))\n"
      "s = sys.argv[2]\n"
      "print(' '.join(sorted(k + '=' + v for k, v in c.items(s))) if c.has_section(s) else '(none)',"
      " end='')\n";
  std::string sortie;
  if (executer_commande("python3 -c " + entre_apostrophes(script) + " " + entre_apostrophes(fichier) +
                            " " + entre_apostrophes(section) + " 2>&1",
                        &sortie) != 0)
    return "(unreadable) " + sortie;
  return sortie;
}

// ---------------------------------------------------------------------------------------------
// The patient defined from a host flux, without a card.

const std::string kAssure =
    "[Assure]\r\nNom=DUPONT\r\nPrenom=JEAN\r\nDate_de_naissance=01/01/1950\r\n"
    "Numero=1750569123456\r\nCle=46\r\n"
    "[Medico_administratif]\r\nCode_regime=01\r\nCaisse_gestionnaire=751\r\n"
    "Centre_gestionnaire=123\r\n";
const std::string kAccidents =
    "[AT]\r\nOrganisme_0=011234567\r\nOrganisme_1=01ORG1\r\nIdentifiant_1=12345\r\n"
    "Organisme_2=02ORG2\r\nIdentifiant_2=20260301\r\n";

class PosteRevueSuites : public ::testing::Test {
 protected:
  PosteRevueSuites()
      : dossier_({"Tables", "FSE", "Lots", "B2", "ARL", "Interf", "Simulateur"}),
        port_(port_libre()) {}

  void TearDown() override {
    if (demarrage_.pid > 0) arreter_application(demarrage_.pid);
  }
  void installer_sans_carte() {
    dossier_.profil("[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
                    "Serveur_port=" + std::to_string(port_) + "\r\nDate_du_jour=15/06/26\r\n"
                    "[R\xE9pertoires]\r\nInterface=" + dossier_.chemin("Interf") +
                    "\r\nSimulateur=" + dossier_.chemin("Simulateur") +
                    "\r\n[FSE]\r\nType=G\r\n[Terminal]\r\nAnalyse=O\r\n");
    auto table = [&](const char* nom, const std::string& lignes) {
      ecrire_fichier(dossier_.chemin(std::string("Tables/") + nom + ".tab"),
                     std::string(nom) + "\r\nVersion: 1\r\n#DEBUT\r\n" + lignes + "#FIN\r\n");
    };
    table("Qualite", "00,Assur\xE9\r\n01,Ascendant\r\nAssur\xE9,00\r\nAscendant,01\r\n");
    table("Regimes", "01,Regime general\r\nRegime general,01\r\n");
    ecrire_fichier(dossier_.chemin("Tables/An3_421.tab"), "01+xxx+Tous+CPAM+xxx\r");
  }
  DossierApplication dossier_;
  int port_;
  Demarrage demarrage_;
};

struct CasAccident {
  const char* nom;
  const char* beneficiaire;  // the [Beneficiaire] section of the flux
  const char* rang;
};

TEST_F(PosteRevueSuites, work_accident_organisms_reach_patient_par_whoever_the_beneficiary) {
  installer_sans_carte();
  demarrage_ = demarrer_application(dossier_);
  ASSERT_GT(demarrage_.pid, 0) << demarrage_.echec;
  ClientBoucleLocale hote(port_, 30s, 30s);
  const CasAccident cas[] = {
      {"the insured person",
       "[Beneficiaire]\r\nNom=DUPONT\r\nPrenom=JEAN\r\nDate_de_naissance=01/01/1950\r\n"
       "Rang_gemellaire=1\r\nQualite=Assur\xE9\r\n",
       "Rang=1"},
      {"an ascendant of the insured person",
       "[Beneficiaire]\r\nNom=MARTIN\r\nPrenom=PAUL\r\nDate_de_naissance=01/06/1975\r\n"
       "Rang_gemellaire=1\r\nQualite=Ascendant\r\n",
       "Rang=2"},
  };
  for (const CasAccident& c : cas) {
    SCOPED_TRACE(c.nom);
    std::filesystem::remove(dossier_.chemin("Interf/Patient.par"));
    ecrire_fichier(dossier_.chemin("Interf/OB.par"), std::string(c.beneficiaire) + kAssure + kAccidents);
    const std::string reponse = hote.demander("EXEC://VM");
    ASSERT_EQ(reponse.rfind("OK/V", 0), 0u) << reponse;
    const std::string patient = dossier_.chemin("Interf/Patient.par");
    EXPECT_NE(section_ini(patient, "Bénéficiaire").find(c.rang), std::string::npos)
        << section_ini(patient, "Bénéficiaire");
    EXPECT_EQ(section_ini(patient, "AT"),
              "Identifiant_1=000012345 Identifiant_2=01/03/2026 Organisme_0=011234567 "
              "Organisme_1=01ORG1 Organisme_2=02ORG2");
  }
}

// ---------------------------------------------------------------------------------------------
// An invoice made with both cards at the reader, its printed documents asked for on the
// program's input and read through pdftotext.

class PosteRevueImpressions : public PosteRouteCartes {
 protected:
  // The document printed by command `code` (its first run), as pdftotext lays it out.
  std::string document(const std::string& code) {
    const std::string pdf = dossier_.chemin("Interf/Document.pdf");
    std::remove(pdf.c_str());
    lots::lancer(dossier_, demarrage_, code, 1);
    std::string texte;
    if (executer_commande("pdftotext -layout " + entre_apostrophes(pdf) + " -", &texte) != 0)
      return "(unreadable) " + texte;
    return texte;
  }
};

// The practitioner's card gives the speciality as a number ("1"), table Special files its label
// under two digits ("01"): the receipt and the exam voucher name the speciality on their own line
// between the practitioner's name and the invoicing identifier.
TEST_F(PosteRevueImpressions, the_printed_documents_name_the_practitioner_speciality) {
  ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
  ASSERT_EQ(hote.demander("EXEC://V").rfind("OK/VMARTIN/PAUL/", 0), 0u);
  deposer_actes(kConsultation);
  ASSERT_EQ(hote.demander("EXEC://A"), "OK/A_000000001\r\n.\r\n");
  const std::string ps = section_ini(dossier_.chemin("Interf/Praticien.par"), "PS");
  EXPECT_NE(ps.find(" Code_spécialité=1 "), std::string::npos) << ps;
  EXPECT_NE(ps.find(" Spécialité=Médecine générale "), std::string::npos) << ps;
  struct Cas {
    const char* commande;
    const char* titre;
  };
  for (const Cas& c : {Cas{"80", "QUITTANCE"}, Cas{"82", "BON D'EXAMEN"}}) {
    SCOPED_TRACE(c.commande);
    const std::string texte = document(c.commande);
    const std::size_t nom = texte.find("JEAN DUPONT AB"), identification = texte.find("Identification 751123452");
    ASSERT_NE(texte.find(c.titre), std::string::npos) << texte;
    ASSERT_NE(nom, std::string::npos) << texte;
    ASSERT_NE(identification, std::string::npos) << texte;
    const std::size_t specialite = texte.find("Médecine générale", nom);
    EXPECT_LT(specialite, identification) << texte;
  }
}

// Reads an invoice part (128-byte records) the way an outside reader does, against the test
// norm's record layout: the B2 records' types ("5 " as "5_") on one line, then one line per act
// record 4A: the executing practitioner's number (37, 8), its key (45, 1) and speciality (46, 2),
// positions from 1. The typed records the cipher and the signature append (their type a letter)
// are not B2 records.
const char* const kLireActesB2 = R"(import sys
d = open(sys.argv[1], 'rb').read()
b2 = [e for e in [d[i:i + 128] for i in range(0, len(d), 128)] if e[0:1].isdigit()]
print(' '.join((chr(e[0]) + chr(e[35])).replace(' ', '_') for e in b2))
for e in b2:
    if e[0:1] + e[35:36] == b'4A':
        print('|'.join(x.decode() for x in (e[36:44], e[44:45], e[45:47])))
)";

// An act done by another practitioner than the card's holder: the invoice carries his number,
// key and speciality beside the act, is formatted on the test norm and its act record gives them.
TEST_F(PosteRevueImpressions, an_act_of_an_executing_practitioner_reaches_its_b2_act_record) {
  ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
  ASSERT_EQ(hote.demander("EXEC://V").rfind("OK/VMARTIN/PAUL/", 0), 0u);
  deposer_actes(kConsultation +
                "[PS_sous_traitant]\r\nCode_specialite=1\r\nNumero=75198765\r\nCle=2\r\n"
                "Mode_exercice=0\r\nCode_convention=1\r\nCode_zone_tarifaire=24\r\nCaisse=5\r\n");
  const std::string reponse = hote.demander("EXEC://A");
  ASSERT_EQ(reponse, "OK/A_000000001\r\n.\r\n");
  const std::string base = dossier_.chemin("FSE/File000000001.");
  const std::string clair = dossier_.chemin("000000001.clair");
  std::string sortie;
  ASSERT_EQ(executer_commande(dossier_sortie() + "/bin/lire_brouille " + entre_apostrophes(base + "fse") + " > " +
                                  entre_apostrophes(clair),
                              &sortie),
            0)
      << sortie;
  ASSERT_EQ(executer_commande("python3 -c " + entre_apostrophes(kLireActesB2) + " " + entre_apostrophes(clair), &sortie),
            0)
      << sortie;
  EXPECT_EQ(sortie, "2A 1A 4A 5_\n75198765|2|01\n");
}

// The stored answer to the private-life accident question comes from the acts flux ("O" in
// [Prestation], none the invoice parameters take in [Assurance]) with the accident's date: the
// date is held to the calendar as the question's own field wants, so a 30 February is refused
// by name and never written back as the accident's date; a real date is kept.
TEST_F(PosteRevueImpressions, the_accident_date_of_the_acts_flux_is_held_to_the_calendar) {
  ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
  struct Cas {
    const char* date;
    const char* reponse;  // the start of the host's answer
  };
    // The patient read once: a refused invoice keeps him for the next.
  ASSERT_EQ(hote.demander("EXEC://V").rfind("OK/VMARTIN/PAUL/", 0), 0u);
  for (const Cas& c : {Cas{"30/02/26", "OK/EErreur de saisie date AVP"}, Cas{"31/05/26", "OK/A_"}}) {
    SCOPED_TRACE(c.date);
    std::string actes = kConsultation;
    const std::string assurance = "[Assurance]\r\nNature=10\r\nAccident=N\r\n";
    ASSERT_EQ(actes.rfind(assurance, 0), 0u);
    actes.replace(0, assurance.size(), std::string("[Assurance]\r\nNature=10\r\nAccident=?\r\nDate=") + c.date + "\r\n");
    actes.replace(actes.find("[Prestation]\r\n"), 14, "[Prestation]\r\nAccident=O\r\n");
    actes.replace(actes.find("Dossier=D42"), 11, std::string("Dossier=D") + c.date[1]);
    deposer_actes(actes);
    const std::string reponse = hote.demander("EXEC://A");
    EXPECT_EQ(reponse.rfind(c.reponse, 0), 0u) << reponse;
    if (reponse.rfind("OK/E", 0) == 0) {  // refused: no answer written over the flux's
      EXPECT_EQ(section_ini(dossier_.chemin("Interf/Actes.par"), "Assurance"),
                std::string("Accident=? Date=") + c.date + " Nature=10");
    }
  }
}

}  // namespace
