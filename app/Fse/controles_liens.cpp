/*
 * Checks that an invoice or lot index agrees with the container it names, that its date has the
 * expected length and that it belongs to the current practitioner. Both link checks take the same
 * path: they turn away wrong kinds and absent folders, read the entry's keys, then look the entry
 * up in its container's list. Findings pass through one message function, which also appends to a
 * report buffer held in a file-wide pointer, so the caller sets it before the checks and unsets it
 * before freeing the buffer. Date and link failures come back as bits; a foreign owner is only
 * reported. A separate check loads a whole invoice file and compares the practitioner number in
 * its records.
 */
#include "controles_liens.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "chemins.h"
#include "conteneurs.h"
#include "cp1252.h"
#include "etats.h"
#include "fichiers_memoire.h"
#include "index_lots.h"
#include "profils.h"
#include "services_pont.h"

namespace {

using namespace thelvane::cp1252;
namespace fse = thelvane::fse;

constexpr std::size_t kTailleEnregistrement = 128;
constexpr std::size_t kTailleNumPS = 8;
constexpr uint32_t kTailleDate = 13;     // 12 characters
constexpr uint32_t kTailleNumero = 9;    // a practitioner number: 8 characters
constexpr uint32_t kTailleNumEmet = 15;  // 14 characters
// Sized like the ones above, one more than the characters wanted: three for a lot such as 007
// here, seven below for a B2 name such as 01ER012.
constexpr uint32_t kTailleDansFacture = 4;
constexpr uint32_t kTailleDansLot = 8;
constexpr int32_t kBitDate = 1;
constexpr int32_t kBitLiaison = 2;
constexpr int32_t kIconeInformation = 0x00;
constexpr int32_t kIconeAvertissement = 0x02;
constexpr int32_t kIconeErreur = 0x08;

Tampon* g_rapport = nullptr;

// A message of a check: a box on the owner window, and a line of the report.
void signaler(int64_t fenetre, const std::string& texte, const char* titre, int32_t icone,
              const std::string& ligne) {
  if (fenetre != 0) Pont_BoiteMessage(fenetre, texte.c_str(), titre, icone);
  if (g_rapport != nullptr) {
    AjouterTamponN(g_rapport, ligne.data(), static_cast<uint32_t>(ligne.size()));
    AjouterTamponN(g_rapport, "\r\n", 2);
  }
}

// For messages whose report line is the same as the text of the box.
void signaler(int64_t fenetre, const std::string& texte, const char* titre, int32_t icone) {
  signaler(fenetre, texte, titre, icone, texte);
}

std::string lire(const std::string& section, const char* cle, const std::string& index,
                 uint32_t taille, const char* defaut = "") {
  return Ini_LireCle(section.c_str(), cle, defaut, index.c_str(), taille);
}

// A missing index or key reads as the empty default, so it counts as an incorrect date too.
int32_t verifier_date(int64_t fenetre, const std::string& section, const std::string& index) {
  if (lire(section, "Date", index, kTailleDate).size() == 12) return 0;
  signaler(fenetre, "Date incorrecte", section.c_str(), kIconeAvertissement);
  return kBitDate;
}

// The ownership message when a current practitioner is set and differs.
void verifier_ps(int64_t fenetre, const std::string& titre, const std::string& numps,
                 const char* profil) {
  const std::string courant =
      Ini_LireCle("PS", "Identifiant", "", profil != nullptr ? profil : Chemin_ProfilPrincipal(),
                  kTailleNumero);
  // No current practitioner means no ownership to check. An entry without a number of its own
  // differs from any current one and is reported.
  if (courant.empty() || courant == numps) return;
  char texte[128];
  std::snprintf(texte, sizeof texte, "L'objet (PS : %s) n'appartient pas au PS en cours (%s)",
                numps.c_str(), courant.c_str());
  signaler(fenetre, texte, titre.c_str(), kIconeAvertissement);
}

// The box shows the bare sentence under a common title, while the report line is prefixed, since
// the report has no title to tell it is about a link.
void lien_rompu(int64_t fenetre, const char* texte, const char* ligne) {
  signaler(fenetre, texte, "Vérification liaison"_w1252.c_str(), kIconeErreur,
           std::string("Liaison: ") + ligne);
}

bool dossier_existe(const char* dossier) {
  return dossier != nullptr && RepertoireExiste(dossier) == 1;
}

}  // namespace

Tampon* Liaisons_DefinirRapport(Tampon* rapport) {
  Tampon* avant = g_rapport;
  g_rapport = rapport;
  return avant;
}

int32_t Facture_VerifierLiaisons(int64_t fenetre, const char* identifiant,
                                 const char* repertoire, const char* sorte, const char* profil) {
  // The null tests come first: strcmp and the std::string built below are both undefined on a null
  // pointer.
  if (sorte == nullptr || std::strcmp(sorte, "hif") != 0 || identifiant == nullptr ||
      !dossier_existe(repertoire))
    return 0;
  const std::string id = identifiant;
  const std::string nom = fse::nom_facture(id, ".hif");
  if (nom.empty()) return 0;
  const std::string index = fse::chemin_dans(repertoire, nom);
  int32_t bits = verifier_date(fenetre, id, index);
  verifier_ps(fenetre, id, lire(id, "NumPS", index, kTailleNumero), profil);

  const std::string dans_fse = lire(id, "DansFSE", index, kTailleDansFacture);
  const std::string dans_dre = lire(id, "DansDRE", index, kTailleDansFacture);
  if (!dans_fse.empty() || !dans_dre.empty()) {
    // The joining word appears only when both lots are set, giving "007 et ABC". With one lot the
    // other string is empty and adds nothing.
    const std::string et = !dans_fse.empty() && !dans_dre.empty() ? " et " : "";
    signaler(fenetre, "Facture " + id + " incluse dans " + dans_fse + et + dans_dre,
             "Inclusion dans un autre objet", kIconeInformation);
  }
  const std::string lots = fse::repertoire_lots();
  // Without a lots folder the links cannot be judged, so only the date bit is returned.
  if (!dossier_existe(lots.c_str())) return bits;
  // If memory runs out while the lists are read, the bits found so far are still returned.
  try {
    struct Lien {
      const std::string& lot;
      const char* texte;
      const char* ligne;
    };
    const Lien liens[] = {
        {dans_fse, "La facture n'est pas incluse dans le lot de FSE",
         "la facture n'est pas incluse dans le lot de FSE"},
        {dans_dre, "La facture n'est pas incluse dans le lot de DRE",
         "la facture n'est pas incluse dans le lot de DRE"},
    };
    for (const Lien& l : liens) {
      if (l.lot.empty()) continue;
      const std::string index_lot = fse::chemin_dans(lots, fse::nom_lot(l.lot, ".hil"));
      const std::string liste = lire(l.lot, "Liste", index_lot, kTailleListeLot);
      // An absent or empty list does not contain the identifier, so it counts as a broken link.
      if (liste.find(id) != std::string::npos) continue;
      lien_rompu(fenetre, l.texte, l.ligne);
      bits |= kBitLiaison;
    }
  } catch (const std::bad_alloc&) {
  }
  return bits;
}

int32_t Lot_VerifierLiaisons(int64_t fenetre, const char* lot, const char* repertoire,
                             const char* sorte, const char* profil) {
  if (sorte == nullptr || std::strcmp(sorte, "hil") != 0 || lot == nullptr ||
      !dossier_existe(repertoire))
    return 0;
  const std::string numero = lot;
  const std::string nom = fse::nom_lot(numero, ".hil");
  if (nom.empty()) return 0;
  const std::string index = fse::chemin_dans(repertoire, nom);
  int32_t bits = verifier_date(fenetre, numero, index);
  // The number derived from NumEmet is only the default, used when the lot has no NumPS:
  // ABCDEFGHIJ gives BCDEFGHI.
  const std::string numps = lire(numero, "NumPS", index, kTailleNumero,
                                 fse::numps_de_numemet(lire(numero, "NumEmet", index,
                                                            kTailleNumEmet))
                                     .c_str());
  verifier_ps(fenetre, numero, numps, profil);

  const std::string dans = lire(numero, "Dans", index, kTailleDansLot);
  if (dans.empty()) return bits;
  signaler(fenetre, "Lot " + numero + " inclus dans " + dans, "Inclusion dans un autre objet",
           kIconeInformation);
  const std::string b2 = fse::repertoire_b2();
  // The name comes out of an index file and is about to become part of a path, so it is checked
  // first.
  if (!dossier_existe(b2.c_str()) || !fse::element_de_nom_sur(dans)) return bits;
  try {
    // The B2 index keeps its keys under a section taken from the file name: 01ER012 is read in
    // section 012 of 01ER012.hib.
    const std::string liste =
        lire(fse::section_b2(dans), "Liste", fse::chemin_dans(b2, dans + ".hib"), kTailleListeB2);
    if (liste.find(numero) == std::string::npos) {
      lien_rompu(fenetre, "Le lot n'est pas inclus dans le fichier",
                 "le lot n'est pas inclus dans le fichier");
      bits |= kBitLiaison;
    }
  } catch (const std::bad_alloc&) {
  }
  return bits;
}

namespace thelvane::fse {

bool enregistrements_du_ps(const unsigned char* octets, std::size_t taille, const char* numps) {
  // A number shorter than 8 characters is completed with zero bytes, not spaces, and a longer one
  // counts for its first 8 only.
  char attendu[kTailleNumPS] = {};
  if (numps != nullptr) std::memcpy(attendu, numps, std::min(std::strlen(numps), kTailleNumPS));
  for (std::size_t p = 0; p < taille; p += kTailleEnregistrement) {
    // 300 bytes are two records and 44 bytes left, which fail here. The test also keeps the
    // comparison below inside the buffer.
    if (taille - p < kTailleEnregistrement) return false;
    const unsigned char premier = octets[p];
    if (premier >= 'A' && premier <= 'Z') continue;
    if (std::memcmp(octets + p + 1, attendu, kTailleNumPS) != 0) return false;
  }
  return true;
}

}  // namespace thelvane::fse

int32_t Facture_VerifierPSFichier(const char* identifiant, const char* repertoire) {
  if (identifiant == nullptr || repertoire == nullptr) return 0;
  const std::string index = fse::chemin_dans(repertoire, fse::nom_facture(identifiant, ".hif"));
  const std::string fichier = fse::chemin_dans(repertoire, fse::nom_facture(identifiant, ".fse"));
  // Done before the index is read or the file loaded under a name made from the identifier.
  if (!fse::element_de_nom_sur(identifiant)) return 0;
  const std::string numps = lire(identifiant, "NumPS", index, kTailleNumero);
  const int32_t slot = MemFichier_ChargerSansConvertir(fichier.c_str());
  if (slot < 0) return 0;
  const int64_t taille = MemFichier_Taille(slot);
  // An empty file gives an empty string, needs no read and passes, as it has no record to
  // contradict the number.
  std::string contenu(static_cast<std::size_t>(taille > 0 ? taille : 0), '\0');
  MemFichier_Positionner(slot, 0);
  const bool lu = taille <= 0 || MemFichier_Lire(slot, contenu.data(), taille) == taille;
  // Closed before the outcome of the read is examined, so a short read does not leave the slot
  // open.
  MemFichier_Fermer(slot);
  if (!lu) return 0;
  return fse::enregistrements_du_ps(reinterpret_cast<const unsigned char*>(contenu.data()),
                                    contenu.size(), numps.c_str())
             ? 1
             : 0;
}
