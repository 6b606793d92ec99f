#pragma once
// Test support: the batch steps of the main road (commands 67 and 68 typed on the program's
// input) as functions a whole road calls on its own workstation: the insurers' certificates the
// B2 file's cipher looks up, kobosx's and the card management's traces, a command typed and its
// runs awaited, and the outside readers of what the batch chain writes (python3's configparser
// for the index files, the tools' lire_brouille for the scrambled files, sha256sum) and of the
// incident reports it may leave.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "application_test.h"
#include "support_test.h"

namespace thelvane::test::lots {

inline std::size_t occurrences(const std::string& texte, const std::string& motif) {
  std::size_t n = 0;
  for (std::size_t p = texte.find(motif); p != std::string::npos; p = texte.find(motif, p + 1)) ++n;
  return n;
}

// One consultation of the patient's folder `dossier` on `date` under the attending doctor's
// pathway, prescribed on 10/06/26, the act's quality, insurance and coefficient rules forced: the
// host's act flux of an invoice of the lot road.
inline std::string flux_consultation(const std::string& dossier, const std::string& date) {
  return "[Assurance]\r\nNature=10\r\nAccident=N\r\n[Prestation]\r\nDossier=" + dossier +
         "\r\nCode=C\r\nDate=" + date + "\r\nMontant_honoraires=25\r\nCoefficient=1\r\n"
         "[OSKA]\r\nNature_piece_justificative=0\r\n"
         "[For\xE7" "age]\r\nP2103=O\r\nP2104=O\r\nP2110=O\r\n"
         "[Prescription]\r\nDate=10/06/26\r\nNumero=75112345\r\nCle=6\r\nCode_specialite=1\r\n"
         "[MT]\r\nCode_PdS=03\r\nTop_MT=O\r\n";
}

// A shell line's output; "ECHEC <status>: <output>" when it fails.
inline std::string sortie_de(const std::string& ligne) {
  std::string sortie;
  const int statut = executer_commande(ligne, &sortie);
  return statut == 0 ? sortie : "ECHEC " + std::to_string(statut) + ": " + sortie;
}

// A key of a profile file as python3 reads it ("-" when absent).
inline std::string cle_profil(const std::string& chemin, const std::string& section, const std::string& cle) {
  const std::string lu = sortie_de(
      "python3 -c \"import configparser,sys; c=configparser.RawConfigParser(); c.optionxform=str; "
      "c.read_string(open(sys.argv[1],'rb').read().decode('cp1252', errors='replace')); "
      "print(c[sys.argv[2]].get(sys.argv[3], '-') if c.has_section(sys.argv[2]) else '-')\" " +
      entre_apostrophes(chemin) + " " + entre_apostrophes(section) + " " + entre_apostrophes(cle));
  // A reader that failed prints nothing at all (a key read empty still prints its line end): say
  // so, so that no comparison with "-" or a value passes on a file the reader could not read.
  return lu.empty() ? std::string("<illisible>") : lu.substr(0, lu.size() - 1);
}

inline unsigned mode_de(const std::string& chemin) {
  struct stat st {};
  if (::stat(chemin.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

// A file of the test cipher authority (the insurers' recipients and their keys).
inline std::string autorite(const std::string& nom) { return dossier_fixtures() + "/autorite_chiffrement/" + nom; }

// The insurers' authorities and the recipients of the test cipher authority (DER) in the
// folder's Certificats, and Certificats.tab naming them.
inline void installer_certificats(const DossierApplication& dossier) {
  const std::string certificats = dossier.chemin("Certificats");
  creer_dossiers(certificats);
  for (const auto& [pem, der] : std::vector<std::pair<std::string, std::string>>{
           {"racine_chiffrement", "RootAMC"}, {"acint", "ACAMC"}, {"amo-essai", "amo-essai"}, {"amc-essai", "amc-essai"}})
    ASSERT_EQ(sortie_de("openssl x509 -in " + entre_apostrophes(autorite(pem + ".pem")) + " -outform DER -out " +
                        entre_apostrophes(certificats + "/" + der + ".cer")),
              "");
  ecrire_fichier(certificats + "/Certificats.tab",
                 "Certificats\r\nVersion: 1\r\n#DEBUT\r\namo,amo-essai.cer\r\namc,amc-essai.cer\r\n#FIN\r\n");
}

// A workstation of the real invoice road (the CPS card at the reader) made ready to sign its lots:
// the reader has no keypad here (Code_au_lecteur=N), so the first lot of a cycle is signed with
// the code typed in the panel, the card system refusing an empty one; the patient card's slot of
// the same reader is named, the reader-access manager naming both slots (the CPS card's LECT1 at
// address 1, the patient card's VIT0 at address 0), which the lot's signature checks before it
// reaches the card.
inline void preparer_signature_lots(const DossierApplication& dossier) {
  std::string profil = lire_fichier(dossier.chemin("ThelvaneOSX.ini"));
  const std::size_t code = profil.find("Code_au_lecteur=O");
  ASSERT_NE(code, std::string::npos);
  profil.replace(code, 17, "Code_au_lecteur=N");
  const std::string orbile = "[KORUM-Orbile]\r\n";
  const std::size_t section = profil.find(orbile);
  ASSERT_NE(section, std::string::npos);
  profil.insert(section + orbile.size(), "NomRessourceLecteur=VIT0\r\n");
  ecrire_fichier(dossier.chemin("ThelvaneOSX.ini"), profil);
  ecrire_fichier(dossier.chemin("racine/Library/Preferences/trelm.ini"),
                 "[TRELM]\r\nVersion=0401\r\n"
                 "[Ressource1]\r\nAlias=LECT1\r\nNom=LECT1\r\nLAD=1\r\nPAD=0\r\nCoupleur=1\r\nCanal=1\r\nType=1\r\n"
                 "[Ressource2]\r\nAlias=VIT0\r\nNom=VIT0\r\nLAD=0\r\nPAD=0\r\nCoupleur=2\r\nCanal=1\r\nType=1\r\n");
}

// kobosx and the card management trace into the folder's traces/ (KOB.log, MGC.log), where a
// failing step shows why kobosx refused a request.
inline void activer_traces(const DossierApplication& dossier) {
  const std::string traces = dossier.chemin("traces");
  creer_dossiers(traces);
  std::string config =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<log4c>\n"
      "  <config><bufsize>0</bufsize><nbmaxfile>0</nbmaxfile><filesize>0</filesize></config>\n";
  for (const char* categorie : {"KOB", "MGC"})
    config += std::string("  <category name=\"") + categorie + "\" priority=\"TRACE\" appender=\"" + traces + "/" +
              categorie + ".log\"/>\n  <appender name=\"" + traces + "/" + categorie +
              ".log\" type=\"stream\" layout=\"dated\"/>\n";
  ecrire_fichier(traces + "/log4crc.xml", config + "</log4c>\n");
  std::string korum = lire_fichier(dossier.chemin("korum.ini"));
  const std::size_t commun = korum.find("[commun]\r\n");
  ASSERT_NE(commun, std::string::npos) << korum;
  korum.insert(commun + 10, "ActivationTracesLog4c=1\r\nRepertoireConfigTrace=" + traces + "\r\n");
  ecrire_fichier(dossier.chemin("korum.ini"), korum);
}

// The last lines of kobosx's trace, to show with a failure.
inline std::string fin_traces_kobosx(const DossierApplication& dossier) {
  const std::string t = contenu_ou_vide(dossier.chemin("traces/KOB.log"));
  return t.size() > 6000 ? t.substr(t.size() - 6000) : t;
}

// Awaits the end of the command's `runs`-th run in the program's output.
inline void attendre(const DossierApplication& dossier, const std::string& commande, std::size_t runs) {
  const std::string fin = ">> KOB_Command fin : id=" + commande;
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (occurrences(contenu_ou_vide(dossier.chemin("sortie.txt")), fin) < runs) {
    ASSERT_LT(std::chrono::steady_clock::now(), limite) << commande << "\n"
                                                        << contenu_ou_vide(dossier.chemin("sortie.txt"));
    ::usleep(50000);
  }
}

// Types a command on the program's input and awaits the end of its `runs`-th run.
inline void lancer(const DossierApplication& dossier, const Demarrage& demarrage, const std::string& commande,
                   std::size_t runs) {
  const std::string ligne = commande + "\n";
  ASSERT_EQ(::write(demarrage.entree, ligne.data(), ligne.size()), static_cast<ssize_t>(ligne.size()));
  attendre(dossier, commande, runs);
}

// The incident reports (Incident.txt) anywhere under the application folder, each as its path and
// its lines: empty when the workstation reported no incident.
inline std::string rapports_incident(const DossierApplication& dossier) {
  std::string r;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dossier.chemin(".")))
    if (e.is_regular_file() && e.path().filename() == "Incident.txt")
      r += e.path().string() + ":\n" + lire_fichier(e.path().string());
  return r;
}

// The plain content of a file the workstation scrambles, through the tools' reader, kept in `clair`.
inline std::string en_clair(const std::string& chemin, const std::string& clair) {
  EXPECT_EQ(sortie_de(dossier_sortie() + "/bin/lire_brouille " + entre_apostrophes(chemin) + " > " +
                      entre_apostrophes(clair)),
            "");
  return lire_fichier(clair);
}

inline std::string sha256sum(const std::string& chemin) {
  return sortie_de("sha256sum " + entre_apostrophes(chemin) + " | cut -c1-64 | tr -d '\\n'");
}

// The lot `lot` as the CPS card signed it, read from outside: its plain content (through the
// tools' reader, kept in `clair` and put in `lot_clair`) is whole 128-byte records, of which one
// closing type-6 record carries the practitioner's billing number and key (751123452) and the
// signature's mark 0x7E; the index `index` keeps that plain content's digest (SHA256Lot of the
// lot's section, `numero`).
inline void verifier_lot_signe(const std::string& lot, const std::string& index, const std::string& clair,
                               std::string* lot_clair, const std::string& numero = "001") {
  *lot_clair = en_clair(lot, clair);
  ASSERT_FALSE(lot_clair->empty());
  ASSERT_EQ(lot_clair->size() % 128, 0u);
  std::size_t types_6 = 0;
  for (std::size_t p = 0; p < lot_clair->size(); p += 128) {
    if ((*lot_clair)[p] != '6') continue;
    ++types_6;
    EXPECT_EQ(lot_clair->substr(p + 1, 9), "751123452");
    EXPECT_EQ((*lot_clair)[p + 127], '\x7E');
  }
  EXPECT_EQ(types_6, 1u);
  EXPECT_EQ(cle_profil(index, numero, "SHA256Lot"), sha256sum(clair));
}

}  // namespace thelvane::test::lots
