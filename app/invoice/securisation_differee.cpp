// Deferred securing: the securing input rebuilt from the stored parts, the search for the
// desynchronised invoices of the practitioner, and the replacement of the parts once secured.
#include "securisation_differee.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "appels_kob.h"
#include "cache_historique.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "commande.h"
#include "commandes_facture.h"
#include "coquille.h"
#include "cp1252.h"
#include "dossiers.h"
#include "erreurs_kob.h"
#include "facture_courante.h"
#include "fenetres_texte.h"
#include "fichiers_facture.h"
#include "fichiers_memoire.h"
#include "lecteurs_pcsc.h"
#include "profils.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;

namespace {

namespace coq = thelvane::coquille;

// The zone is allocated at this size, and ajouter_groupe measures the room left against it, so the
// two uses must change together.
constexpr uint64_t kCapacite = 131072;
constexpr std::size_t kRessource = 64;
// Content goes into the zone in slices of this size: 300 bytes make slices of 128, 128 and 44.
constexpr std::size_t kPiece = 128;
constexpr int32_t kMaxFichiers = 4096;

const char* const kSectionMarque = "KORUM-Orbile";
// The read in Facture_PreparerSecurisation and both the write and the clearing in
// Facture_RemplacerFichiers share this constant, so all three reach the same key.
const char* const kMarque = "Numéro_FSE_encours"_w1252.c_str();
const char* const kNumero = "Numéro"_w1252.c_str();
const char* const kCle = "Clé"_w1252.c_str();
const char* const kTitreErreur = "Erreur sécurisation FSE"_w1252.c_str();
const char* const kPasDeFacture = "Pas de FSE et/ou DRE sélectionnée, ou erreur de sélection"_w1252.c_str();
const char* const kMauvaisType = "Le type FSE sélectionnée n'est pas correct"_w1252.c_str();
const char* const kAutrePS = "La Facture sélectionnée n'appartient pas au PS en cours"_w1252.c_str();
const char* const kEmpreinte = "L'empreinte de la facture sélectionnée est illisible : elle ne peut être sécurisée"_w1252.c_str();
const char* const kTropGrande = "La facture sélectionnée est trop grande pour être sécurisée"_w1252.c_str();
const char* const kTitreAnomalie = "Anomalie détectée dans la sécurisation des factures"_w1252.c_str();
const char* const kDetection = "Détection d'un incident"_w1252.c_str();
const char* const kEndommagee =
    " a été potentiellement endommagée par une interruption intempestive du traitement de sécurisation des factures."_w1252.c_str();
const char* const kContinuer = "\n\nVoulez-vous continuer la sécurisation actuelle ?"_w1252.c_str();
const char* const kTraceSituation = "\nNuméro de logique de situation: "_w1252.c_str();

std::string profil() { return Chemin_ProfilPrincipal(); }
std::string cle(const char* section, const char* k, const char* defaut, const std::string& fichier) {
  return Ini_LireCle(section, k, defaut, fichier.c_str());
}
// An accented key read first, its plain spelling overriding it when present.
std::string cle_ps(const char* accentuee, const char* simple, const char* defaut) {
  // The plain key wins when it has a value. An empty plain key counts as absent and lets the
  // accented one answer, then the default.
  const std::string p = profil();
  const std::string v = cle("PS", simple, "", p);
  return v.empty() ? cle("PS", accentuee, defaut, p) : v;
}
std::string numero_ps() { return cle_ps(kNumero, "Numero", ""); }

void tracer(const std::string& t) { Fen_AjouterChaine(Fen_Trace(), t.c_str()); }

// Returns 1, the refusal code of Facture_PreparerSecurisation, so a caller can show the message
// and leave in one statement.
int32_t refuser(int64_t fenetre, const char* message) {
  KOB_Err_Message(fenetre, message, kTitreErreur, coq::kBoiteErreur);
  return 1;
}

// Reads field n of the first occurrence of group g. A missing field gives nullopt while a field of
// zero length gives an empty string; the bytes are copied, so the result does not depend on the
// zone's lifetime.
std::optional<std::string> champ(const uint8_t* zone, uint64_t longueur, int32_t g, int32_t n) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  if (zone == nullptr || KOB_Find_field(g, 1, n, zone, longueur, &d, &l) == 0) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(d), static_cast<std::size_t>(l));
}

// A directory or other special file bearing the right name does not count as a part.
bool existe(const std::string& chemin) {
  struct stat s;
  return ::stat(chemin.c_str(), &s) == 0 && S_ISREG(s.st_mode);
}

// The plain content of a stored part; nothing when it cannot be loaded whole.
std::optional<std::string> charger(const std::string& chemin) {
  if (!existe(chemin)) return std::nullopt;
  const int32_t slot = MemFichier_ChargerConvertir(chemin.c_str());
  if (slot < 0) return std::nullopt;
  const int64_t taille = MemFichier_Taille(slot);
  std::string octets(static_cast<std::size_t>(taille > 0 ? taille : 0), '\0');
  // A size of zero needs no read and yields an empty string, which is distinct from the nullopt of
  // a failed load. A short read counts as a failure.
  const bool lu = taille <= 0 || MemFichier_Lire(slot, octets.data(), taille) == taille;
  // The slot is closed before the read is judged, so the failure path releases it as well.
  MemFichier_Fermer(slot);
  if (!lu) return std::nullopt;
  return octets;
}

// One part's group appended to the securing input; false when it does not fit.
bool ajouter_groupe(uint8_t* zone, uint64_t* utilise, int32_t g, const std::string& regroupement,
                    const std::string& contenu, const uint8_t* hmac) {
  // The group's head, four length codings and the data: what the zone must still hold.
  const uint64_t besoin = 8 + 4 * 5 + regroupement.size() + contenu.size() + 32;
  // Checked before anything is written. With no grouping text and 1000 bytes of content, the need
  // is 8 + 20 + 1000 + 32 = 1060 bytes. The subtraction is unsigned and relies on *utilise staying
  // within kCapacite.
  if (besoin > kCapacite - *utilise) return false;
  const uint64_t debut = KOB_End_of_zone(zone, *utilise);
  // Opens the group with four fields, of which 1 to 3 are filled below and 4 is left as
  // initialised. From here a failure leaves a partial group in the zone, so the caller must drop
  // the zone and not carry on with it.
  const uint64_t tete = KOB_Init_struct(g, 4, zone + debut, kCapacite - debut);
  if (tete == 0) return false;
  *utilise += tete;
  // An empty grouping text leaves field 1 as initialised, because a growth of zero would be taken
  // for a failure by the test below.
  if (!regroupement.empty()) {
    const int64_t d = KOB_Replace_field(g, 1, 1, zone, kCapacite, *utilise, regroupement.data(),
                                        regroupement.size());
    if (d <= 0) return false;
    *utilise += static_cast<uint64_t>(d);
  }
  // Each turn lengthens field 2 by one slice. Empty content runs no turn and leaves the field as
  // initialised.
  for (std::size_t i = 0; i < contenu.size(); i += kPiece) {
    const std::size_t n = std::min(kPiece, contenu.size() - i);
    const int64_t d = KOB_Extend_field(g, 1, 2, zone, kCapacite, *utilise, 0, contenu.data() + i, n);
    // The call reports how much the zone grew, which has to cover at least the slice itself; less
    // means the data did not go in.
    if (d < static_cast<int64_t>(n)) return false;
    *utilise += static_cast<uint64_t>(d);
  }
  // The digest is 32 raw bytes that may include zeros, hence the explicit length.
  const int64_t d = KOB_Replace_field(g, 1, 3, zone, kCapacite, *utilise, hmac, 32);
  if (d <= 0) return false;
  *utilise += static_cast<uint64_t>(d);
  return true;
}

}  // namespace

// Decodes two digits per byte, the high half first, in either letter case. On a bad digit the
// bytes before it are already written, so the buffer has meaning only when the result is true.
bool HexaVersOctets32(const char* texte, uint8_t* octets) {
  if (texte == nullptr || std::strlen(texte) != 64) return false;
  auto valeur = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (int i = 0; i < 32; ++i) {
    const int h = valeur(texte[2 * i]), l = valeur(texte[2 * i + 1]);
    if (h < 0 || l < 0) return false;
    // For example "1F" gives 1 * 16 + 15 = 31.
    octets[i] = static_cast<uint8_t>(h * 16 + l);
  }
  return true;
}

// Works in three stages: ask about an interrupted replacement, rebuild the zone from the current
// invoice, then fill the practitioner outputs. The zone outputs are set at the very end, so each
// refusal leaves them null and zero.
int32_t Facture_PreparerSecurisation(int32_t cas, int64_t fenetre, char* ressource_ps,
                                     char* ressource_lecteur, char* situation, char* numero_ps_sortie,
                                     uint8_t** zone_sortie, uint64_t* longueur_sortie) {
  *zone_sortie = nullptr;
  *longueur_sortie = 0;
  DefinirCasSimulation(cas);
  // A simulation case succeeds at once: the zone stays null and the four text outputs are not
  // written, so the caller must not read them on the strength of the 0.
  if (cas != 0) return 0;
  const std::string p = profil();
  // Cut to nine characters, the width of the number in the invoice file names. The marker is read
  // here but not cleared; Facture_RemplacerFichiers does that.
  const std::string marque = cle(kSectionMarque, kMarque, "", p).substr(0, 9);
  if (!marque.empty()) {
    std::string question = std::string(kDetection) + " :\n>> La facture " + marque + kEndommagee + kContinuer;
    question = question.substr(0, 511);
    // Any answer other than yes refuses before the zone is allocated, so there is nothing to
    // release, and the marker stays for the next attempt.
    if (BoiteMessage(fenetre, question.c_str(), kTitreAnomalie, coq::kBoiteAvertissement | coq::kBoiteOuiNon) !=
        coq::kReponseOui)
      return 1;
  }
  void* bloc = nullptr;
  if (Appel_KOB_AllouerZoneMem(&bloc, kCapacite) != 0 || bloc == nullptr) {
    KOB_Err_Message(fenetre, "Erreur allocation zone FSE/DRE", "Fonction Korum", coq::kBoiteErreur);
    return 1;
  }
  uint8_t* zone = static_cast<uint8_t*>(bloc);
  uint64_t utilise = 0;
  // Every refusal after the allocation goes through here, because the caller receives no pointer
  // with which to release the zone itself.
  auto abandonner = [&](const char* message) {
    Appel_KOB_LibererZoneMem(zone);
    return refuser(fenetre, message);
  };
  const std::string dossier = FichiersFacture_Dossier();
  struct stat s;
  // With no invoice folder this whole block is skipped: the zone goes out empty, with length 0,
  // and the result is still 0.
  if (!dossier.empty() && ::stat(dossier.c_str(), &s) == 0 && S_ISDIR(s.st_mode)) {
    char courant[16] = {};
    IdFactureCourante_Lire(courant);
    const std::string numero = FichiersFacture_Numero(courant);
    const std::string fse = numero.empty() ? "" : FichiersFacture_Chemin(dossier, numero, "fse");
    const std::string dre = numero.empty() ? "" : FichiersFacture_Chemin(dossier, numero, "dre");
    // One of the two parts is enough, since an invoice may hold an FSE, a DRE or both.
    if (numero.empty() || (!existe(fse) && !existe(dre))) return abandonner(kPasDeFacture);
    const std::string index = FichiersFacture_Chemin(dossier, numero, "hif");
    const std::string type = cle(numero.c_str(), "Type", "", index).substr(0, 7);
    // The cut to seven characters keeps the first letter, so "DESYNCHRO" becomes "DESYNCH" and
    // passes on its D. "KORUM" is refused, which keeps an invoice already secured from being
    // prepared again.
    if (!(type.rfind('D', 0) == 0 || type == "OSKA")) return abandonner(kMauvaisType);
    const std::string ps_index = cle(numero.c_str(), "NumPS", "", index);
    // The empty test comes first because two missing numbers would otherwise compare equal and let
    // the invoice through.
    if (ps_index.empty() || ps_index != numero_ps()) return abandonner(kAutrePS);
    struct PartieStockee {
      const std::string* chemin;
      int32_t groupe;
      const char* regroupement;
      std::size_t max;
      const char* hmac;
    };
    // The order of this list is the order of the groups in the zone: 150, then 160.
    for (const PartieStockee& ps : {PartieStockee{&fse, 150, "RegroupFSE", 44, "HMACFSE"},
                                    PartieStockee{&dre, 160, "RegroupDRE", 75, "HMACDRE"}}) {
      const std::optional<std::string> contenu = charger(*ps.chemin);
      // A part that is absent from the folder adds no group, so a DRE alone gives a zone holding
      // just group 160.
      if (!contenu) continue;
      uint8_t hmac[32];
      // An invoice whose digest the index does not hold whole is never sent to be signed.
      if (!HexaVersOctets32(cle(numero.c_str(), ps.hmac, "", index).c_str(), hmac))
        return abandonner(kEmpreinte);
      const std::string regroupement = cle(numero.c_str(), ps.regroupement, "", index).substr(0, ps.max);
      if (!ajouter_groupe(zone, &utilise, ps.groupe, regroupement, *contenu, hmac))
        return abandonner(kTropGrande);
    }
  }
  LireRessourcePS(ressource_ps, kRessource, p.c_str());
  LireRessourceLecteur(ressource_lecteur, kRessource, p.c_str());
  const int32_t rang = static_cast<int32_t>(GetPrivateProfileInt("PS", "Situation", 1, p.c_str()));
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  *situation = '\0';
  // A rank below 1 in the profile falls back to the first occurrence of group 2. The situation
  // stays at zero when the card zone is not loaded or the field is missing or empty.
  if (ZonePS.donnees != nullptr && KOB_Find_field(2, rang < 1 ? 1 : rang, 1, ZonePS.donnees, ZonePS.utilise, &d, &l) != 0 && l > 0)
    *situation = static_cast<char>(d[0]);
  char ligne[64];
  // The cast through uint8_t prints the byte as 0 to 255; a signed char of 0xFF would otherwise
  // appear as a huge number.
  std::snprintf(ligne, sizeof ligne, "%s%u", kTraceSituation, static_cast<unsigned>(static_cast<uint8_t>(*situation)));
  tracer(ligne);
  // With number 75112345 and no key in the profile, the default "0" gives "751123450". Nine
  // characters plus the terminator fill the ten bytes of the output.
  const std::string facturation = (numero_ps() + cle_ps(kCle, "Cle", "0")).substr(0, 9);
  std::snprintf(numero_ps_sortie, 10, "%s", facturation.c_str());
  *zone_sortie = zone;
  *longueur_sortie = utilise;
  return 0;
}

// Securing an invoice changes its Type to KORUM, so repeated calls move on to the remaining ones
// and end with 0. An invoice whose Type did not change would be found again.
int32_t Facture_ChercherDesynchro() {
  const std::string dossier = FichiersFacture_Dossier();
  if (dossier.empty()) return 0;
  const std::string ps = numero_ps();
  // Without a number, an index lacking NumPS would match the empty string below.
  if (ps.empty()) return 0;
  int32_t trouve = 0;
  // The list takes kMaxFichiers rows, too large for the stack, so it lives in a vector viewed as
  // an array of rows.
  std::vector<char> tampon(static_cast<std::size_t>(kMaxFichiers) * kTailleLigneListe);
  auto* lignes = reinterpret_cast<char(*)[kTailleLigneListe]>(tampon.data());
  // The second pattern catches invoices that have a DRE alone. An invoice with both parts is met
  // twice, which merely sets the same number again.
  for (const char* motif : {"*.fse", "*.dre"}) {
    // Clamped so that the loop stays inside the rows allocated, whatever count is reported.
    const int32_t n = std::min<int32_t>(ListerRepertoire(lignes, dossier.c_str(), kMaxFichiers, motif), kMaxFichiers);
    for (int32_t i = 0; i < n; ++i) {
      const std::string chemin = lignes[i];
      if (!existe(chemin)) continue;
      const std::string nom = chemin.substr(chemin.rfind('/') + 1);
      // "File", nine characters and a four-character extension make 17, as in File000000001.fse.
      if (nom.size() != 17 || nom.rfind("File", 0) != 0) continue;
      const std::string numero = FichiersFacture_Numero(nom.substr(4, 9).c_str());
      if (numero.empty()) continue;
      const std::string index = FichiersFacture_Chemin(dossier, numero, "hif");
      if (cle(numero.c_str(), "Type", "", index).substr(0, 15) != "DESYNCHRO") continue;
      if (cle(numero.c_str(), "NumPS", "", index) != ps) continue;
      // The search does not stop here: a later match replaces this one, and the *.dre pass can
      // replace a match of the *.fse pass.
      IdFactureCourante_Definir(numero.c_str());
      trouve = 1;
    }
  }
  return trouve;
}

// Works in a fixed order: marker, part files, index, cache, marker cleared. Returning before the
// end leaves the marker naming the invoice. The window argument is unused.
int32_t Facture_RemplacerFichiers(int64_t, const uint8_t* zone, uint64_t longueur) {
  const std::string p = profil();
  const std::string dossier = FichiersFacture_Dossier();
  char courant[16] = {};
  IdFactureCourante_Lire(courant);
  const std::string numero = FichiersFacture_Numero(courant);
  if (numero.empty() || dossier.empty()) return 0;
  // The marker is on the disk before the first part changes.
  Ini_EcrireCleSurDisque(kSectionMarque, kMarque, numero.c_str(), p.c_str());
  const std::string index = FichiersFacture_Chemin(dossier, numero, "hif");
  struct Partie {
    int32_t groupe;
    const char* extension;
    const char* regroupement;
    std::size_t max;
    const char* trace;
  };
  int32_t resultat = 0;
  // Presence of the group and its content are held apart: presence decides the index update,
  // content decides whether a file is written.
  bool present[2] = {false, false};
  std::optional<std::string> contenus[2];
  const Partie parties[2] = {{150, "fse", "RegroupFSE", 40, "\n\nRemplacement de la FSE: "},
                             {160, "dre", "RegroupDRE", 71, "\n\nRemplacement de la DRE: "}};
  for (int i = 0; i < 2; ++i) {
    present[i] = KOB_Struct_exists(parties[i].groupe, 1, zone, longueur) != 0;
    if (present[i]) contenus[i] = champ(zone, longueur, parties[i].groupe, 2);
    // A zone with neither group leaves the result at 0, so no file or index is touched and the
    // marker remains.
    if (present[i]) resultat = 1;
  }
  // Every part present must be whole before the index speaks of it.
  for (int i = 0; i < 2 && resultat == 1; ++i)
    if (contenus[i] && !FichiersFacture_EcrirePartie(FichiersFacture_Chemin(dossier, numero, parties[i].extension), *contenus[i]))
      resultat = 0;
  // Skipped after a failed part write, so the index keeps its former Type and digests.
  if (resultat == 1) {
    for (int i = 0; i < 2; ++i) {
      if (!present[i]) continue;
      const std::string r = champ(zone, longueur, parties[i].groupe, 1).value_or("").substr(0, parties[i].max);
      WritePrivateProfileString(numero.c_str(), parties[i].regroupement, r.c_str(), index.c_str());
      // The digests are renewed from the content just written; those of the unsigned part would no
      // longer match the file.
      if (contenus[i]) FichiersFacture_EcrireEmpreinte(index, numero, i == 0, *contenus[i]);
    }
    WritePrivateProfileString(numero.c_str(), "Type", "KORUM", index.c_str());
    // The cache entry is refreshed only after the index has been flushed, so it does not announce
    // a state the disk may lack.
    if (!FichiersFacture_ViderIndex(index)) resultat = 0;
    else Cache_MettreAJourEntree(dossier.c_str(), index.c_str(), numero.c_str());
  }
  for (int i = 0; i < 2; ++i)
    if (present[i]) tracer(parties[i].trace + FichiersFacture_Chemin(dossier, numero, parties[i].extension));
  // Cleared only when the replacement is whole: otherwise the next securing asks about it.
  if (resultat == 1) Ini_EcrireCleSurDisque(kSectionMarque, kMarque, nullptr, p.c_str());
  return resultat;
}

void SecurisationDifferee_Installer() {
  // Setting the services returns the previous ones, so an empty set is put in for a moment to
  // obtain them. Three members are then replaced and the rest goes back unchanged, which means
  // this must run after the installers whose services it completes.
  ServicesCommandesFacture s = CommandesFacture_DefinirServices(ServicesCommandesFacture{});
  s.Securisation_TrouverFactureEnAttente = Facture_PreparerSecurisation;
  s.Securisation_EcrireFactureSignee = [](int64_t fenetre, int64_t, int64_t, const uint8_t* zone,
                                          uint64_t longueur) {
    return Facture_RemplacerFichiers(fenetre, zone, longueur);
  };
  s.Securisation_FactureDesynchroSuivante = [](char* identifiant, std::size_t taille) {
    if (Facture_ChercherDesynchro() == 0) return 0;
    char courant[16] = {};
    IdFactureCourante_Lire(courant);
    // The identifier is cut to the caller's buffer and terminated; a size of zero writes nothing,
    // yet the invoice is still made current.
    if (taille != 0) std::snprintf(identifiant, taille, "%s", courant);
    return 1;
  };
  CommandesFacture_DefinirServices(s);
}
