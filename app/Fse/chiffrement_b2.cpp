/*
 * Replaces a B2 file by its enciphered form for the recipient its mode selects, then marks the
 * `Type` of its index section. B2_Chiffrer finds the certificate through Certificats.tab, and
 * chiffrer_en_place checks it, enciphers into a temporary file and renames that over the source. A
 * nonzero code goes to signaler_echec_chiffrement, which words it for the user. The index is
 * touched only after the rename, so a refused recipient or a failed encryption leaves both file
 * and mark alone.
 */
#include "chiffrement_b2.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>

#include "chemins.h"
#include "cp1252.h"
#include "erreurs_kob.h"
#include "fenetres_texte.h"
#include "fichier_atomique.h"
#include "index_lots.h"
#include "journal.h"
#include "profils.h"
#include "qelcrypt.h"
#include "tables_tab.h"

namespace {

using namespace thelvane::cp1252;
namespace fse = thelvane::fse;
namespace pf = thelvane::plateforme;

constexpr int32_t kModeAMC = 2;
constexpr uint32_t kTailleType = 32;         // `Type`: 31 characters
constexpr uint64_t kTailleNomCertificat = 64;  // column 1: 63 characters
constexpr int32_t kIconeErreur = 0x08;
constexpr int32_t kEchec = -1;
// These two codes are kept apart from kEchec up to signaler_echec_chiffrement, which chooses its
// wording by them.
constexpr int32_t kPasEncoreValide = -9;
constexpr int32_t kExpire = -10;
// What the certificate check leaves as its last error for a certificate outside its dates.
constexpr long kVerificationPasEncoreValide = 9;
constexpr long kVerificationExpire = 10;

// Callers append "/" and a name, hence the trailing slashes removed; a lone "/" is kept.
std::string dossier_certificats() {
  std::string d = Ini_LireCle(Ini_SectionRepertoires(), "Certificats",
                              Chemin_DossierProfil("Certificats"), Chemin_ProfilPrincipal());
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  return d;
}

bool existe(const std::string& chemin) { return ::access(chemin.c_str(), F_OK) == 0; }

// The recipient's chain to the insurers' authorities and its dates, before anything is written.
int32_t verifier_destinataire(const std::string& certificat) {
  // An empty path is what certificat_destinataire gives when the table names no usable file; it
  // ends here as kEchec.
  if (certificat.empty() || !existe(certificat)) return kEchec;
  const std::string dossier = dossier_certificats();
  // The intermediate is optional and is passed only when the file exists; the root is passed in
  // every case.
  const std::string intermediaire = dossier + "/ACAMC.cer";
  const std::string racine = dossier + "/RootAMC.cer";
  // Only the insurers' authorities of the certificate folder vouch for a recipient: a
  // certificate under some other root the system trusts must not receive the invoices.
  if (ChargerMagasinCertificatsRacines(certificat.c_str(), racine.c_str(),
                                       existe(intermediaire) ? intermediaire.c_str() : "",
                                       nullptr) == 0)
    return 0;
  // The reason is held as the last certificate error, so it must be read before any other
  // certificate call.
  switch (DerniereErreurCertificat()) {
    case kVerificationExpire: return kExpire;
    case kVerificationPasEncoreValide: return kPasEncoreValide;
    default: return kEchec;
  }
}

// ChiffrerPKCS7 works by path and leaves no descriptor here, so the file is reopened to be
// flushed; fsync accepts a read-only descriptor. The close stands first in the return so that it
// runs even when the flush failed.
bool synchroniser(const std::string& chemin) {
  const int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool fait = ::fsync(fd) == 0;
  return ::close(fd) == 0 && fait;
}

}  // namespace

namespace thelvane::fse {

std::string type_chiffre(std::string_view type) {
  std::string t(type);
  t += !t.empty() && t.back() == 'Z' ? "K" : "/K";
  // Thirty characters without a final Z become 32 with "/K" and are cut to 31, so only the "/"
  // remains of the mark.
  if (t.size() > kTailleType - 1) t.resize(kTailleType - 1);
  return t;
}

std::string certificat_destinataire(int32_t mode) {
  const std::string dossier = dossier_certificats();
  char nom[kTailleNomCertificat] = {};
  // The table folder is set just for this read and put back to nullptr before any return, so that
  // it does not stay on this folder for later reads.
  Table_DefinirFichier(dossier.c_str());
  const int trouve = Table_Lire(mode == kModeAMC ? "amc" : "amo", 3, 1, "Certificats.tab", nom,
                                sizeof nom);
  Table_DefinirFichier(nullptr);
  // The table may come with an update: its name stays a file of the certificates folder.
  if (trouve != 1 || Chemin_NomSimple(nom) != 1) return {};
  return dossier + "/" + nom;
}

int32_t chiffrer_en_place(const std::string& source, const std::string& certificat) {
  // Checked before the temporary file exists, so a refusal leaves nothing to remove.
  const int32_t verifie = verifier_destinataire(certificat);
  if (verifie != 0) return verifie;
  std::string temporaire = pf::modele_temporaire(source);
  // mkstemp writes the final name into `temporaire` and creates the file; the descriptor is closed
  // at once because the encryption takes paths.
  const int fd = ::mkstemp(temporaire.data());
  if (fd < 0) return kEchec;
  ::close(fd);
  int32_t code = ChiffrerPKCS7(source.c_str(), temporaire.c_str(), certificat.c_str());
  // The flush comes before the rename, otherwise a power cut could leave the new name on
  // incomplete data.
  if (code == 0 && (!synchroniser(temporaire) ||
                    ::rename(temporaire.c_str(), source.c_str()) != 0))
    code = kEchec;
  if (code != 0) ::unlink(temporaire.c_str());
  return code;
}

int32_t signaler_echec_chiffrement(int64_t fenetre, int32_t code, const std::string& certificat) {
  std::string trace = "\nErreur chiffrement de fichier : " + std::to_string(code) +
                      " avec le certificat " + certificat;
  if (code == kExpire) trace += " qui est expiré"_w1252.c_str();
  if (code == kPasEncoreValide) trace += " qui n'est pas encore valide";
  Fen_AjouterChaine(Fen_Trace(), trace.c_str());
  Journal_Ecrire(fenetre, ">>> Erreur chiffrement de fichier : ", certificat.c_str(), "");
  const std::string obsolete =
      "Chiffrement des fichiers impossible\nLe certificat utilisé est obsolète et doit être mis "
      "à jour"_w1252.c_str();
  // Only an expired certificate changes the message box; one not yet valid gets the general text,
  // and its reason appears in the trace window.
  const std::string message = code == kExpire ? obsolete : "Chiffrement des fichiers impossible";
  const std::string titre = "Création d'un fichier chiffré"_w1252.c_str();
  KOB_Err_Message(fenetre, message.c_str(), titre.c_str(), kIconeErreur);
  return 1;
}

}  // namespace thelvane::fse

int32_t B2_Chiffrer(int64_t fenetre, const char* chemin, int32_t mode) {
  try {
    if (chemin == nullptr) return 1;
    const std::string source = chemin;
    const std::string certificat = fse::certificat_destinataire(mode);
    const int32_t code = fse::chiffrer_en_place(source, certificat);
    if (code != 0) return fse::signaler_echec_chiffrement(fenetre, code, certificat);
    // NommerDescripteurGlobal turns the path into the descriptor's path in place, so it works on a
    // copy and `source` still gives the section name.
    char index[kTailleCheminDescripteur] = {};
    if (source.size() >= sizeof index) return 0;
    std::memcpy(index, source.c_str(), source.size() + 1);
    if (NommerDescripteurGlobal(index, sizeof index, ".hib") != 1) return 0;
    // The section comes from the bare file name: a path ending in "/TTER001.b2" gives "001".
    const std::size_t barre = source.rfind('/');
    const std::string section =
        fse::section_b2(barre == std::string::npos ? source : source.substr(barre + 1));
    const std::string type = fse::lire_cle_index(section, "Type", index, kTailleType);
    // The mark is derived from the value just read: "FSE/B2/Z" becomes "FSE/B2/ZK", and a missing
    // `Type` becomes "/K".
    fse::index_ecrire(section, "Type", fse::type_chiffre(type).c_str(), index);
    return 0;
  } catch (const std::exception&) {
    return 1;
  }
}
