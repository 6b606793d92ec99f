// End to end over the TCP command server: the CCAM consultation (132), keyword search (133) and
// modification (135) commands started by a host on the workstation of the real invoice road (the
// act-coding framework on its test norm, the application's tables of the norm with their
// CCAMTables), their dialogs answered by the headless responder. Each result is read from
// Output.par as a host reads it: python3 decoding the file as Windows-1252.
// - On a sound installation every type of data of the consultation list answers the value its
//   name says for the suture of the eyelid (BACA008): its grouping code with its label, before
//   and after the host changes it; its creation date; its notes; its place in the menu, from its
//   own menu up; the coefficient of an unplanned association on the grid of the practitioner's
//   classes. The keyword search's title is written in the
//   file's own encoding.
// - When the framework did not load (its modifications file has a wrong CRC, so that its
//   initialisation is refused), the consultation, the search and the modification are answered
//   the failure of their call, never a success with nothing shown.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "application_test.h"
#include "facture_reelle_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
using thelvane::test::entre_apostrophes;
using thelvane::test::executer_commande;
using thelvane::test::lire_fichier;

const std::string kFin = "\r\n.\r\n";

// One command of a host and what it reads: the answer's start, then Output.par.
struct CasConsultation {
  const char* nom;
  const char* commande;     // the host's letter
  std::string dialogues;    // the responder's answers for this command (UTF-8)
  std::string reponse;      // the start of the host's answer (cp1252 bytes)
  std::string affiche;      // Output.par as python3 decodes it (UTF-8); "" when nothing written
};

// The consultations of a sound installation, in the order the host runs them.
const std::vector<CasConsultation> kCasSains = {
    {"grouping code of the modifications file (ADC), with its label", "EXEC://C*1",
     "Acte CCAM|500=BACA008|503=Code de regroupement|OK\n", "OK/",
     "* Résultat :\nCode de regroupement (BACA008) :\nADC : Actes de chirurgie\n"},
    {"creation date", "EXEC://C*1", "Acte CCAM|500=BACA008|503=Date de création|OK\n", "OK/",
     "* Résultat :\nDate de création (BACA008) :\n01/01/2010\n"},
    {"notes of the act", "EXEC://C*1", "Acte CCAM|500=BACA008|503=Notes|OK\n", "OK/",
     "* Résultat :\nNotes (BACA008) :\nFacturation : une fois par oeil\n"},
    {"place in the menu", "EXEC://C*1", "Acte CCAM|500=BACA008|503=Arborescence|OK\n", "OK/",
     "* Résultat :\nArborescence (BACA008) :\nPaupière\nCerveau\nActes sur l'encéphale\n"},
    {"activities of the act", "EXEC://C*1", "Acte CCAM|500=BACA008|503=Activités|OK\n", "OK/",
     "* Résultat :\nActivités (BACA008) :\n1 : Supplément\n4 : Anesthésie\n"},
    {"admission to reimbursement", "EXEC://C*1",
     "Acte CCAM|500=BACA008|503=Remboursement exceptionnel|OK\n", "OK/",
     "* Résultat :\nRemboursement exceptionnel (BACA008) :\n1 : Admis au remboursement\n"},
    {"prior agreement, a yes-or-no answer", "EXEC://C*1",
     "Acte CCAM|500=BACA008|503=Entente préalable|OK\n", "OK/",
     "* Résultat :\nEntente préalable (BACA008) :\nNon\n"},
    {"coefficient of the unplanned association 2 (changed to 0.75 by the modifications file)", "EXEC://C*1",
     "Acte CCAM|500=BACA008|501=2|503=Coefficient|OK\n", "OK/",
     "* Résultat :\nCoefficient (BACA008) :\n0.750\n"},
    {"keyword search title in Windows-1252", "EXEC://C*2",
     "Rechercher un acte CCAM|500=l\xC3\xA9sion|OK\n", "OK/",
     "* Résultat :\nRecherche par mot-clé (lésion) :\nAAFA001 - Exerese de lesion supratentorielle du cerveau, par craniotomie\n"
     "BACA008 - Suture de plaie cutanee de paupiere\n"},
    {"grouping code changed by the host", "EXEC://C*4",
     "Modification d'acte CCAM|500=BACA008|501=Code de regroupement|OK\n"
     "Param\xC3\xA9trer un code|500=ADA|OK\n",
     "OK/", ""},
    {"grouping code shown changed", "EXEC://C*1",
     "Acte CCAM|500=BACA008|503=Code de regroupement|OK\n", "OK/",
     "* Résultat :\nCode de regroupement (BACA008) :\nADA : Anesthésie\n"},
};

// The commands of an installation whose framework did not load.
const std::vector<CasConsultation> kCasSansReferentiel = {
    {"consultation", "EXEC://C*1", "Acte CCAM|500=BACA008|503=Code de regroupement|OK\n",
     "OK/EErreur utilisateur pour :  BACA008", ""},
    {"keyword search", "EXEC://C*2", "Rechercher un acte CCAM|500=dent|OK\n",
     "OK/EErreur utilisateur pour : dent", ""},
    {"modification", "EXEC://C*4",
     "Modification d'acte CCAM|500=BACA008|501=Code de regroupement|OK\n",
     "OK/EErreur d'enregistrement pour : BACA008", ""},
    {"cancel", "EXEC://C*5",
     "Annulation modification d'acte CCAM|500=BACA008|501=Code de regroupement|OK\n",
     "OK/EErreur d'annulation pour : BACA008", ""},
};

std::string dialogues(const std::vector<CasConsultation>& cas) {
  std::string d;
  for (const CasConsultation& c : cas) d += c.dialogues;
  return d;
}

class PosteConsultationCCAM : public thelvane::test::PosteFactureReelle {
 protected:
  thelvane::test::ReglagesPosteFacture reglages() const override {
    thelvane::test::ReglagesPosteFacture r;
    r.dialogues = dialogues(cas());
    // Errors go back to the host without a message box waiting for the responder.
    r.parametres_en_plus += "Capture_Erreurs=O\r\n";
    return r;
  }
  virtual const std::vector<CasConsultation>& cas() const { return kCasSains; }
  // The modifications file laid in the folder korum.ini names: the norm's own.
  virtual std::string modifications(std::string norme) const { return norme; }

  void avant_demarrage() override {
    thelvane::test::creer_dossiers(dossier_.chemin("Modifs"));
    thelvane::test::ecrire_fichier(
        dossier_.chemin("Modifs/modrefv2.vod"),
        modifications(lire_fichier(thelvane::test::dossier_fixtures() + "/vod/norme/modrefv2.vod")));
    const std::string korum = dossier_.chemin("korum.ini");
    std::string texte = lire_fichier(korum);
    const std::size_t vod = texte.find("[VOD]\r\n");
    ASSERT_NE(vod, std::string::npos);
    texte.insert(vod + 7, "RepertoireModification=" + dossier_.chemin("Modifs") + "\r\n");
    thelvane::test::ecrire_fichier(korum, texte);
  }

  // Output.par as a host reads it: Windows-1252 decoded by python3 (UTF-8 out); "" when absent.
  std::string affiche() const {
    const std::string chemin = dossier_.chemin("Interf/Output.par");
    if (!std::filesystem::exists(chemin)) return "";
    const std::string script =
        "import sys\n"
        "sys.stdout.write(open(sys.argv[1], 'rb').read().decode('cp1252').replace('\\r\\n', '\\n'))\n";
    std::string sortie;
    if (executer_commande("python3 -c " + entre_apostrophes(script) + " " + entre_apostrophes(chemin), &sortie) != 0)
      return "(not cp1252) " + sortie;
    return sortie;
  }

  // Every case in order: Output.par emptied, the command, its answer and the file read back.
  void jouer() {
    thelvane::test::ClientBoucleLocale hote(port_, 30s, 60s);
    for (const CasConsultation& c : cas()) {
      std::filesystem::remove(dossier_.chemin("Interf/Output.par"));
      const std::string r = hote.demander(c.commande);
      EXPECT_EQ(r.substr(0, c.reponse.size()), c.reponse) << c.nom << ": " << r;
      if (c.reponse == "OK/") {
        EXPECT_NE(r.rfind("OK/E", 0), 0u) << c.nom << ": " << r;
      }
      EXPECT_EQ(affiche(), c.affiche) << c.nom;
    }
  }
};

TEST_F(PosteConsultationCCAM, each_type_of_data_shows_the_value_its_name_says) { jouer(); }

// The norm's modifications file with its CRC (the first four characters) altered: the
// framework's initialisation refuses it and the application runs without the referential.
class PosteConsultationSansReferentiel : public PosteConsultationCCAM {
 protected:
  const std::vector<CasConsultation>& cas() const override { return kCasSansReferentiel; }
  std::string modifications(std::string norme) const override {
    if (!norme.empty()) norme[0] = norme[0] == '0' ? '1' : '0';
    return norme;
  }
};

TEST_F(PosteConsultationSansReferentiel, commands_are_answered_the_failure_of_their_call) {
  EXPECT_TRUE(thelvane::test::attendre_texte(dossier_.chemin("Analyse.txt"), "VOD_InitLIB2"));
  EXPECT_NE(lire_fichier(dossier_.chemin("Analyse.txt")).find(") = D631"), std::string::npos)
      << lire_fichier(dossier_.chemin("Analyse.txt"));
  jouer();
}

}  // namespace
