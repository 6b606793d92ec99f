// The patient card's cryptogram through libpelv: the card information record of the card in the
// reader, then the cryptogram computed by the card with the chosen security data object. The
// cryptogram is written over the start of the data only when it fits within them.
#include <algorithm>
#include <cstring>

#include "api_mgc.h"
#include "codes_mgc.h"
#include "facade.h"
#include "gestion_cartes.h"
#include "lecteurs_mgc.h"
#include "pelv.h"
#include "statuts_pelv.h"
#include "traces_pelv.h"

namespace pelv {

namespace {

constexpr uint16_t ALGORITHME_SIGNATURE = 256;
constexpr uint16_t TAILLE_DONNEES_MAX = 256;
constexpr uint16_t TYPE_CARTE_ORBILE2 = 3;  // "TYPE_CARTE" of a second-generation patient card
constexpr std::size_t TAILLE_NOM_SDO = 8;

// The card-management handles of one call, all released when the call ends.
struct Poignees {
  uint64_t infos = 0, cle_mere = 0, cryptogramme = 0;
  Poignees() = default;
  Poignees(const Poignees&) = delete;
  Poignees& operator=(const Poignees&) = delete;
  ~Poignees() {
    for (uint64_t h : {infos, cle_mere, cryptogramme})
      if (h != 0) MGC_LibererRessource(h);
  }
};

// An answer copied into its field, within the field.
std::size_t copier(void* champ, std::size_t place, const carte::ReponseMGC& r) {
  const std::size_t n = r.pcValeur == nullptr ? 0 : std::min<std::size_t>(place, r.ulTaille);
  if (n > 0) std::memcpy(champ, r.pcValeur, n);
  return n;
}

uint8_t premier_octet(const carte::ReponseMGC& r) {
  return r.pcValeur != nullptr && r.ulTaille > 0 ? static_cast<uint8_t>(r.pcValeur[0]) : 0;
}

bool disponible(const carte::ReponseMGC& r) { return r.usStatut == 0; }

// The five answers of the card into the record (mother key name zeroed).
Statut lire_infos_carte(const char* ressource, InfosCartePelv& infos, Poignees& p) {
  const DemandeInfoCarteMGC demandes[] = {{"TYPE_CARTE", nullptr}, {"NATURE_CARTE", nullptr}, {"ATR", nullptr},
                                          {"NUM_SERIE", nullptr},  {"NUM_ENCAR", nullptr},    {nullptr, nullptr}};
  carte::ReponseMGC* r = nullptr;
  const Statut s = MGC_InfosCarte(ressource, carte::CARTE_ORBILE, demandes, &r, &p.infos);
  if (s != 0 || r == nullptr || !std::all_of(r, r + 5, disponible)) {
    LOG4C_ERROR(CATEGORIE_PELV, "Infos carte non trouves. MGC_InfosCarte retourne 0x%x", s);
    return PELV_ERR_INFOS_CARTE;
  }
  infos = InfosCartePelv{};
  copier(&infos.usTypeCarte, sizeof infos.usTypeCarte, r[0]);
  infos.ucNatureCarte = premier_octet(r[1]);
  infos.usLgAtr = static_cast<uint16_t>(copier(infos.aucAtr, sizeof infos.aucAtr, r[2]));
  copier(infos.acNumSerie, sizeof infos.acNumSerie, r[3]);
  infos.usNumEncar = premier_octet(r[4]);
  return PELV_OK;
}

// The mother key's name of the signature object. Without data to sign, any failure ends the
// call; with data, only a failed call does, an unavailable answer is traced.
Statut lire_cle_mere(const char* ressource, const char* nom_sdo, bool avec_donnees, InfosCartePelv& infos,
                     Poignees& p) {
  const DemandeInfoCarteMGC demandes[] = {{"NOM_CLE_MERE", nom_sdo}, {nullptr, nullptr}};
  carte::ReponseMGC* r = nullptr;
  const Statut s = MGC_InfosCarte(ressource, carte::CARTE_ORBILE, demandes, &r, &p.cle_mere);
  if (s != 0 || r == nullptr || !disponible(r[0])) {
    LOG4C_ERROR(CATEGORIE_PELV, "Infos cle mere non trouves. MGC_InfosCarte retourne 0x%x",
                s != 0 || r == nullptr ? s : r[0].usStatut);
    if (s != 0 || r == nullptr || !avec_donnees) return PELV_ERR_INFOS_CARTE;
    return PELV_OK;
  }
  copier(infos.acNomCleMere, sizeof infos.acNomCleMere, r[0]);
  return PELV_OK;
}

Statut signer(const char* ressource, uint8_t id, uint16_t taille, uint8_t* donnees, InfosCartePelv& infos) {
  if (id != PELV_SIG_AMO && id != PELV_SIG_AMC) {
    LOG4C_ERROR(CATEGORIE_PELV, "ucIdSig = 0x%x", id);
    return PELV_ERR_ID_SIGNATURE;
  }
  if (taille > TAILLE_DONNEES_MAX) {
    LOG4C_ERROR(CATEGORIE_PELV, "usTailleDonnees = 0x%x", taille);
    return PELV_ERR_TAILLE_DONNEES;
  }
  carte::InfosLecteur lecteur{};
  if (MGC_InfosLecteur(ressource, carte::CARTE_ORBILE, &lecteur, nullptr, nullptr) == PELV_ERR_CARTE_ABSENTE) {
    LOG4C_ERROR(CATEGORIE_PELV, "MGC_InfosLecteur retourne carte absente");
    return PELV_ERR_CARTE_ABSENTE;
  }
  Poignees p;
  if (const Statut s = lire_infos_carte(ressource, infos, p); s != 0) return s;
  char nom_sdo[TAILLE_NOM_SDO] = {};
  usIdSigToNomSDO(id, nom_sdo);
  const bool avec_donnees = taille != 0 && donnees != nullptr;
  if (infos.usTypeCarte == TYPE_CARTE_ORBILE2)
    if (const Statut s = lire_cle_mere(ressource, nom_sdo, avec_donnees, infos, p); s != 0) return s;
  if (!avec_donnees) return PELV_OK;

  uint16_t algorithme = 0;
  usIdSigToAlgo(id, &algorithme);
  uint8_t* cryptogramme = nullptr;
  uint16_t lg = 0;
  Statut s = MGC_CalculerCryptogrammeOrbile(ressource, algorithme, nom_sdo, donnees, taille, &cryptogramme, &lg,
                                            &p.cryptogramme);
  if (s == CODE_CARTE_4) {
    LOG4C_ERROR(CATEGORIE_PELV, "code retour = 0x%04X (transforme en 0x%04X)", s, PELV_ERR_CODE_4);
    s = PELV_ERR_CODE_4;
  }
  if (s != 0) {
    LOG4C_ERROR(CATEGORIE_PELV, "MGC_CalculerCryptogrammeOrbile retourne 0x%x", s);
    return s;
  }
  // The caller's buffer holds its data's size: a longer cryptogram is not written at all.
  if (lg > taille || (lg > 0 && cryptogramme == nullptr)) {
    LOG4C_ERROR(CATEGORIE_PELV, "Cryptogramme de 0x%x octets pour 0x%x octets de donnees", lg, taille);
    return PELV_ERR_TAILLE_DONNEES;
  }
  if (lg > 0) std::memcpy(donnees, cryptogramme, lg);
  return PELV_OK;
}

}  // namespace

}  // namespace pelv

using namespace pelv;

uint16_t PELV_SignatureOrbile(const char* pcNomRessource, uint8_t ucIdSig, uint16_t usTailleDonnees,
                              uint8_t* pucDonnees, InfosCartePelv* pInfosCarte) {
  LOG4C_INFO(CATEGORIE_PELV, "API = PELV_SignatureOrbile start ...");
  Statut s;
  try {
    InfosCartePelv locales{};
    s = signer(pcNomRessource, ucIdSig, usTailleDonnees, pucDonnees, pInfosCarte != nullptr ? *pInfosCarte : locales);
  } catch (...) {
    s = PELV_ERR_MEMOIRE;
  }
  LOG4C_INFO(CATEGORIE_PELV, "API = PELV_SignatureOrbile end ... code retour : 0x%hx", s);
  return s;
}

uint16_t usIdSigToAlgo(uint8_t ucIdSig, uint16_t* pusAlgo) {
  if (pusAlgo != nullptr) *pusAlgo = ALGORITHME_SIGNATURE;
  return ucIdSig == PELV_SIG_AMO || ucIdSig == PELV_SIG_AMC ? 0 : 1;
}

uint16_t usIdSigToNomSDO(uint8_t ucIdSig, char* pcNomSDO) {
  const char* nom = ucIdSig == PELV_SIG_AMO ? "SIG-AMO" : ucIdSig == PELV_SIG_AMC ? "SIG-AMC" : "";
  if (pcNomSDO != nullptr) std::memcpy(pcNomSDO, nom, std::strlen(nom) + 1);
  return nom[0] != '\0' ? 0 : 1;
}
