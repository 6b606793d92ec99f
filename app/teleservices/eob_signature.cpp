// The invoice signed by the patient's phone application: the FSE and DRE hashes sent in base64,
// the returned signatures decoded and appended to the signature zone as groups 157 + 170 (FSE)
// and 157 + 180 (DRE), which the card layer then verifies and inserts into the invoice.
//
// The returned texts are at most 2047 characters each; the new zone is sized from their decoded
// lengths (and the occurrence text) so that both always fit, and a zone that cannot be had is a
// failure with the error flag, never a success without signatures.
#include <cstdlib>
#include <cstring>
#include <string>

#include "conversions_carte.h"
#include "cp1252.h"
#include "encodages.h"
#include "eob_contextes.h"
#include "dialogues_lots.h"
#include "eob_interne.h"
#include "fenetres_texte.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;
using namespace eob;

namespace {

constexpr int32_t kGroupeHashFSE = 150, kGroupeHashDRE = 160;
constexpr int32_t kChampHash = 4;
constexpr uint64_t kLongueurHash = 32;
constexpr int32_t kGroupeOccurrence = 157, kGroupeSignatureFSE = 170, kGroupeSignatureDRE = 180;
constexpr uint32_t kTailleSignature = 2048;

const char* refus(const std::string& code) {
  if (code == "1")
    return "contexte non valide (une nouvelle authentification apOB doit être réalisée - utiliser "
           "Application Carte Orbile en mode rattrapage sur erreur en facturation)"_w1252.c_str();
  if (code == "2") return "NIR OD incohérent"_w1252.c_str();
  if (code == "3") return "marquage incohérent"_w1252.c_str();
  if (code == "4")
    return "nombre maximal de factures atteint (une nouvelle authentification apOB doit être "
           "réalisée - utiliser Application Carte Orbile en mode rattrapage sur erreur en "
           "facturation)"_w1252.c_str();
  return "";
}

void vider_zone() {
  Etat& e = etat();
  std::free(e.signature);
  e.signature = nullptr;
  e.signature_utilise = 0;
}

// Base64 of field 4 of the group's first occurrence (at most 32 bytes); empty when absent.
std::string hash_base64(int32_t groupe) {
  const Etat& e = etat();
  const uint8_t* v = nullptr;
  uint64_t n = 0;
  if (KOB_Find_field(groupe, 1, kChampHash, e.signature, e.signature_utilise, &v, &n) == 0 || v == nullptr)
    return {};
  if (n > kLongueurHash) n = kLongueurHash;
  std::string t(4 * ((n + 2) / 3) + 1, '\0');
  Base64_Encoder(t.data(), v, n);
  t.resize(std::strlen(t.c_str()));
  return t;
}

// The returned text padded to a multiple of 4 and decoded; empty when the text is (or is not
// base64).
std::string decoder(std::string texte) {
  if (texte.empty()) return {};
  static constexpr const char* kBourrage[] = {"", "===", "==", "="};
  texte += kBourrage[texte.size() % 4];
  // The decoder ends a group text at its carriage return.
  texte += '\r';
  std::string octets(texte.size() / 4 * 3 + 3, '\0');
  const int64_t n = Base64_Decoder(octets.data(), texte.c_str());
  octets.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return octets;
}

struct Signature {
  std::string texte;
  std::string octets;
};

void montrer(int64_t fenetre, const char* partie, const Signature& s) {
  Fen_AjouterChaine(fenetre, (std::string("\n\nSignature ") + partie + " :").c_str());
  Fen_AjouterChaine(fenetre, s.texte.c_str());
  if (s.octets.empty()) return;
  Fen_AjouterChaine(fenetre, (std::string("\nSignature ") + partie + " décodée ("_w1252.c_str() +
                              std::to_string(s.octets.size()) + ") : ")
                                 .c_str());
  Fen_AjouterTexte(fenetre, s.octets.data(), static_cast<int64_t>(s.octets.size()));
}

// Appends 157 (occurrence) and the signature group; false when it did not fit.
bool ajouter(uint8_t* zone, uint64_t capacite, uint64_t& utilise, int32_t groupe,
             const std::string& occurrence, const std::string& octets) {
  for (const auto& [g, v] : {std::pair{kGroupeOccurrence, &occurrence}, std::pair{groupe, &octets}}) {
    const int64_t n = KOB_Insert_struct_at(utilise, zone, capacite, utilise, g, 1);
    if (n <= 0) return false;
    const uint64_t debut = utilise;
    utilise += static_cast<uint64_t>(n);
    if (v->empty()) continue;
    // The new group is the last one: its field is found from its own start.
    const int64_t d = KOB_Replace_field(g, 1, 1, zone + debut, capacite - debut, utilise - debut,
                                        v->data(), v->size());
    if (d <= 0) return false;
    utilise += static_cast<uint64_t>(d);
  }
  return true;
}

}  // namespace

int32_t EOB_ErreurSignature() { return etat().erreur_signature; }

void EOB_DefinirZoneSignature(const uint8_t* zone, uint64_t longueur) {
  vider_zone();
  if (zone == nullptr || longueur == 0) return;
  Etat& e = etat();
  e.signature = static_cast<uint8_t*>(std::malloc(longueur));
  if (e.signature == nullptr) return;
  std::memcpy(e.signature, zone, longueur);
  e.signature_utilise = longueur;
}

uint8_t* EOB_PrendreZoneSignature(uint64_t* longueur) {
  Etat& e = etat();
  uint8_t* z = e.signature;
  if (longueur != nullptr) *longueur = e.signature_utilise;
  e.signature = nullptr;
  e.signature_utilise = 0;
  return z;
}

int32_t EOB_SignatureDistante(int64_t fenetre) {
  Etat& e = etat();
  e.erreur_signature = 0;
  ecrire("EOB", "Type",
         cle("Médico_administratif"_w1252.c_str(), "Type_carte", "R", 2).c_str());
  ecrire("EOB4", "HachFSE", nullptr);
  ecrire("EOB4", "HachDRE", nullptr);
  if (e.signature_utilise != 0) {
    Fen_AjouterChaine(fenetre, "\n\nSignature distante FSE et/ou DRE\n");
    for (const auto& [g, nom] : {std::pair{kGroupeHashFSE, "HachFSE"}, std::pair{kGroupeHashDRE, "HachDRE"}}) {
      const std::string h = hash_base64(g);
      if (!h.empty()) ecrire("EOB4", nom, h.c_str());
    }
  }
  Trame t(fenetre, "EOB4", false);
  if (!t.executer()) {
    if (t.assertion_echouee()) {
      vider_zone();
      e.erreur_signature = 1;
    }
    if (t.service_en_erreur()) ecrire("KORUM-Orbile", "EOB_date", nullptr);
    return 0;
  }
  const std::string par = chemin_patient();
  const std::string code = cle("Statut", "Code", "0", 2, par.c_str());
  if (code != "0") {
    erreur(fenetre, std::string("Erreur de signature : ") + refus(code),
           kTitreTeleservice);
    vider_zone();
    e.erreur_signature = 1;
    ECV_DefinirEchec(1);
    return 0;
  }
  const std::string occurrence = cle("Signature", "Occurrence", "", 4, par.c_str());
  Signature fse{cle("Signature", "FSE", "", kTailleSignature, par.c_str()), {}};
  Signature dre{cle("Signature", "DRE", "", kTailleSignature, par.c_str()), {}};
  fse.octets = decoder(fse.texte);
  dre.octets = decoder(dre.texte);

  // Each signature adds two groups of one field: heads, field lengths and the values.
  uint64_t capacite = e.signature_utilise;
  for (const Signature* s : {&fse, &dre})
    if (!s->octets.empty()) capacite += 2 * (4 + 1 + 4) + occurrence.size() + s->octets.size();
  auto* zone = static_cast<uint8_t*>(std::malloc(capacite != 0 ? capacite : 1));
  if (zone == nullptr) {
    erreur(fenetre, "Erreur interne d'allocation", kTitreECarte);
    e.erreur_signature = 1;
    ECV_DefinirEchec(1);
    return 0;
  }
  uint64_t utilise = e.signature_utilise;
  if (utilise != 0) std::memcpy(zone, e.signature, utilise);
  bool ok = true;
  montrer(fenetre, "FSE", fse);
  if (!fse.octets.empty()) ok = ajouter(zone, capacite, utilise, kGroupeSignatureFSE, occurrence, fse.octets);
  montrer(fenetre, "DRE", dre);
  if (ok && !dre.octets.empty())
    ok = ajouter(zone, capacite, utilise, kGroupeSignatureDRE, occurrence, dre.octets);
  if (!ok) {
    std::free(zone);
    erreur(fenetre, "Erreur interne d'allocation", kTitreECarte);
    e.erreur_signature = 1;
    ECV_DefinirEchec(1);
    return 0;
  }
  vider_zone();
  e.signature = zone;
  e.signature_utilise = utilise;
  if (utilise != 0) KOB_Trace_zone(Fen_Trace(), zone, utilise);
  return 1;
}
