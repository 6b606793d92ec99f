// What fleet tracking knows of the readers and of the workstation's own software, and the reader
// configuration article built from it.
//
// Four keyed lists: the reader records (lecteur/suivi_lecteurs.cpp holds their head, since the
// card reads mark them), the PC/SC reader records, the patient-card reader records and the
// workstation versions. A reader record's sub-entries are filled from the reader's configuration
// zone by the rows of the component-group table (702); every field is located through the zone
// codec, which checks it against the zone's bytes, and a partial value is cut to the field's own
// bytes whatever offset and length the row gives.
//
// An item of an article is {article id: 1 byte, length: 1 byte, value}: the id is the decimal
// value of the key text modulo 256, the length the low byte of the value's length.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cadre_kob.h"
#include "codec/codec_zone.h"
#include "facturation/liste_clefs.h"
#include "lecteur_parc.h"
#include "services_attendus.h"
#include "suivi_parc/suivi_parc.h"
#include "tables/tables_reference.h"

namespace kob {

namespace {

constexpr std::string_view CLE_ECPS = "00000000000000000000";
constexpr std::string_view NOM_ECPS = "eCPS";
// Longest part of a reader name that is used; names are cut to it before serving as keys.
constexpr std::size_t LG_TEXTE_LECTEUR = 256;

// Wraps text as a list element without copying, so the text must outlive the element. Lengths
// above 65535 are clipped to fit the 16-bit field, and empty text points at a static byte so that
// the data pointer is not null.
DataElement vue(std::string_view s) {
  static uint8_t vide = 0;
  return DataElement{static_cast<uint16_t>(s.size() > UINT16_MAX ? UINT16_MAX : s.size()),
                     s.empty() ? &vide : reinterpret_cast<uint8_t*>(const_cast<char*>(s.data()))};
}

// The reverse of vue: the view borrows the element's bytes and is valid as long as they are. A
// null element or null data reads as empty text.
std::string_view texte(const DataElement* d) {
  if (d == nullptr || d->pucDonnees == nullptr) return {};
  return {reinterpret_cast<const char*>(d->pucDonnees), d->usLongueur};
}

Statut inserer(ListeElement** liste, std::string_view cle, std::string_view valeur) {
  DataElement c = vue(cle), v = vue(valeur);
  ObjetElement o;
  o.pCle = &c;
  o.pValeur = &v;
  return usAjouterElement(liste, &o);
}

// Any failure of the search reads as "absent", so callers have a single null to test.
ObjetElement* trouver(ListeElement** liste, std::string_view cle) {
  DataElement c = vue(cle);
  ObjetElement* o = nullptr;
  if (usGetObjetElement(liste, &c, &o) != KOB_OK) return nullptr;
  return o;
}

void retirer(ListeElement** liste, std::string_view cle) {
  DataElement c = vue(cle);
  // Presence is tested first, so removing an absent key does nothing. Callers use this before
  // inserer to replace a record.
  if (usClefExiste(liste, &c) == 1) usSupprimerElement(liste, &c);
}

// Adds a sub-entry to the linked list of the record whose key is parent.
Statut inserer_lie(ListeElement** liste, std::string_view parent, std::string_view cle,
                   std::string_view valeur) {
  DataElement p = vue(parent), c = vue(cle), v = vue(valeur);
  ObjetElement o;
  o.pCle = &c;
  o.pValeur = &v;
  return usAjouterElementLie(liste, &p, &o);
}

ListeElement* sous_entrees(ListeElement** liste, std::string_view cle) {
  ObjetElement* o = trouver(liste, cle);
  // Null covers both an unknown record and one without a linked list; taille_items and
  // usAjoutComposant treat it as an empty list.
  return o != nullptr && o->ppListeLiee != nullptr ? *o->ppListeLiee : nullptr;
}

uint8_t id_article(std::string_view cle) {
  unsigned v = 0;
  // Expects decimal digits: "24" gives 2, then 24. "300" gives 300, kept as 44. A wrap of the
  // unsigned sum does not alter the result, since 2^32 is a multiple of 256.
  for (char c : cle) v = v * 10 + static_cast<unsigned>(static_cast<unsigned char>(c) - '0');
  return static_cast<uint8_t>(v);
}

// The size of a list's elements as items.
uint64_t taille_items(const ListeElement* l) {
  // Must count exactly what usSSP_DonneComposants and usAjoutComposant write: elements without an
  // object are skipped, and those without a value still take their 2 header bytes. Values "0800"
  // and "" make 6 + 2 = 8.
  uint64_t n = 0;
  for (; l != nullptr; l = l->pSuivant)
    if (l->pObjet != nullptr) n += 2u + (l->pObjet->pValeur != nullptr ? l->pObjet->pValeur->usLongueur : 0u);
  return n;
}

// Writes at *p and moves it past the item. There is no bounds check: the caller must have sized
// the buffer beforehand with the matching size function.
void ecrire_item(uint8_t* article, uint64_t* p, uint8_t id, const void* valeur, std::size_t lg) {
  article[(*p)++] = id;
  article[(*p)++] = static_cast<uint8_t>(lg);
  // An absent value arrives as a null pointer with length 0, which must not reach memcpy.
  if (lg != 0) std::memcpy(article + *p, valeur, lg);
  *p += lg;
}

std::string_view texte_borne(const char* t, std::size_t capacite) { return {t, strnlen(t, capacite)}; }

// The first byte of the serial number decides whether the caller supplied a PC/SC reader.
bool infos_pcsc_presentes(const InfoLecteurPCSC& s) { return s.szNumSerie[0] != '\0'; }

// The bytes of field (champ) of occurrence O of the group, when the field exists.
bool lire_champ(uint16_t groupe, uint16_t occurrence, uint8_t champ, ZData z, std::vector<uint8_t>* octets) {
  PositionZData p{};
  uint64_t lg = 0;
  if (usMANGetAdresseChamp(groupe, occurrence, champ, z, &p, &lg) != KOB_OK) return false;
  if (lg > UINT16_MAX) lg = UINT16_MAX;
  octets->assign(lg, 0);
  // An existing field of zero bytes is a success with an empty result; the extraction is not
  // called for it.
  return lg == 0 || usMANExtraitDonneesZDataDansSegment(z, p, lg, octets->data()) == KOB_OK;
}

uint8_t champ_repete(uint16_t champ, uint16_t i, uint16_t pas) {
  // Field number of repetition i: field 10 with a step of 4 gives 22 at i = 3. The result stays on
  // one byte, so 250 with a step of 5 gives 260, hence 4, at i = 2.
  return static_cast<uint8_t>((champ + static_cast<unsigned>(i) * pas) % 256);
}

std::string cle_type(uint16_t type) { return std::to_string(type); }

}  // namespace

ListesLecteursParc& listes_lecteurs_parc() {
  static ListesLecteursParc l;
  return l;
}

void vSPLibererListesLecteurs() {
  // The reader records are not touched here, since their head belongs to lecteurs_suivi_parc.
  ListesLecteursParc& l = listes_lecteurs_parc();
  usSupprimerTous(&l.listeInfoLectPCSC);
  usSupprimerTous(&l.listeInfosOrbiles);
  usSupprimerTous(&l.listeInfoVersion);
}

// ---- The flat component listing ---------------------------------------------------------------

Statut usSSP_DonneComposants(uint8_t** ppucListe, uint32_t* pulLongueur, uint16_t* pusNombre) {
  // Goes through the component list twice, first to size the block, then to fill it. On success
  // the block belongs to the caller; on failure the outputs that were supplied are null or 0.
  KOB_GARDE();
  if (pusNombre != nullptr) *pusNombre = 0;
  // Missing arguments and an empty list give the same status.
  if (ppucListe == nullptr || pulLongueur == nullptr || pusNombre == nullptr) return KOB_NON_TROUVE;
  *ppucListe = nullptr;
  *pulLongueur = 0;
  const ListeElement* liste = etat_magasin().listeInfoVersionSSP;
  if (liste == nullptr) {
    tracer(MODULE_PARC, NIVEAU_DEBUG, "listeInfoVersionSSP.premier == NULL usResultat = 0x%04x", KOB_NON_TROUVE);
    return KOB_NON_TROUVE;
  }
  const uint64_t taille = taille_items(liste);
  auto* octets = static_cast<uint8_t*>(allouer_zero(taille));
  if (octets == nullptr) return KOB_ERR_MEMOIRE;
  uint64_t p = 0;
  for (const ListeElement* e = liste; e != nullptr; e = e->pSuivant) {
    // The same elements are skipped as in taille_items, which keeps the writes within the
    // allocated size.
    if (e->pObjet == nullptr) continue;
    const DataElement* v = e->pObjet->pValeur;
    // Component 24 with the value "0800" takes 6 bytes: 24, 4, then the four characters.
    ecrire_item(octets, &p, id_article(texte(e->pObjet->pCle)), v != nullptr ? v->pucDonnees : nullptr,
                v != nullptr ? v->usLongueur : 0);
    ++*pusNombre;
  }
  *ppucListe = octets;
  *pulLongueur = static_cast<uint32_t>(taille);
  return KOB_OK;
}

// ---- Reader records ------------------------------------------------------------------------------

bool isConditionValide(uint16_t usOccurrence, uint16_t usRepetition, ZData tZData,
                       const GroupeTypeComposant& ligne) {
  // Zero in this column means the row has no condition.
  if (ligne.usChamp3 == 0) return true;
  std::vector<uint8_t> champ;
  // A condition field that cannot be located or extracted does not exclude the row.
  if (!lire_champ(ligne.usIdGroupe, usOccurrence, champ_repete(ligne.usChamp3, usRepetition, ligne.usPasChamp),
                  tZData, &champ))
    return true;
  const std::string_view attendu = ligne.pcChamp4 != nullptr ? ligne.pcChamp4 : "";
  // Compares over the shorter of the two lengths, so a field "PC" satisfies the expected "PCSC",
  // and an empty field or an empty expected text satisfies the condition.
  const std::size_t n = std::min(champ.size(), attendu.size());
  return std::memcmp(champ.data(), attendu.data(), n) == 0;
}

// Goes through the rows of the component-group table and adds, under the reader pcCle, a sub-entry
// for each field that exists and meets its row's condition. The record must already be there:
// usSPAjouterInfoLecteur creates it and usSPMajInfoLecteur checks for it. Without a table there is
// nothing to do, and that is a success.
Statut usMajIniLecteur(uint16_t usOccurrence, const char* pcCle, uint8_t bPartiel, ZData tZData) {
  KOB_GARDE();
  if (pcCle == nullptr || g_stGroupeTypeComposant == nullptr) return KOB_OK;
  ListeElement** lecteurs = &lecteurs_suivi_parc().listeInfoLecteur;
  for (uint16_t r = 0; r < g_usNbPosteTabstGroupeTypeComposant; ++r) {
    const GroupeTypeComposant& ligne = g_stGroupeTypeComposant[r];
    uint16_t repetitions = 0;
    // The codec takes the occurrence on one byte, so a larger one is not asked for and the row is
    // handled without repetition.
    if (ligne.usChampNbOcc != 0 && usOccurrence <= UINT8_MAX &&
        usMANGetValeurChampEnUShort(ligne.usIdGroupe, static_cast<uint8_t>(usOccurrence),
                                    static_cast<uint8_t>(ligne.usChampNbOcc % 256), &repetitions, tZData) != KOB_OK)
      repetitions = 0;
    // A count of 0 still gives one pass, for the field itself. The 32-bit index is needed for a
    // count of 65535: a 16-bit one would wrap to 0 and the loop would not end.
    for (uint32_t i = 0; i <= repetitions; ++i) {
      if (!isConditionValide(usOccurrence, static_cast<uint16_t>(i), tZData, ligne)) continue;
      std::vector<uint8_t> valeur;
      if (!lire_champ(ligne.usIdGroupe, usOccurrence,
                      champ_repete(ligne.usNumChamp, static_cast<uint16_t>(i), ligne.usPasChamp), tZData, &valeur))
        continue;
      // A view on valeur, which stays in scope until the sub-entry has been added.
      std::string_view v(reinterpret_cast<const char*>(valeur.data()), valeur.size());
      if (bPartiel != 0) {
        // The row's part of the value, never beyond the field's own bytes.
        const std::size_t debut = std::min<std::size_t>(ligne.usDebut, v.size());
        v = v.substr(debut, std::min<std::size_t>(ligne.usLongueur, v.size() - debut));
      }
      // The key is the row's information number, so the repetitions of one row are added under the
      // same key.
      inserer_lie(lecteurs, pcCle, cle_type(ligne.usNumInfo), v);
    }
  }
  return KOB_OK;
}

// Replaces the reader's record by a new one, fills it from the configuration zone and marks it
// "0", the state usEstEtatConfigLecteurAJour reports as up to date.
Statut usSPAjouterInfoLecteur(const char* pcNomRessource, uint16_t usOccurrence, ZData tZData) {
  KOB_GARDE();
  if (pcNomRessource == nullptr) return KOB_NON_TROUVE;
  const std::string_view nom = texte_borne(pcNomRessource, LG_TEXTE_LECTEUR);
  LecteursSuiviParc& parc = lecteurs_suivi_parc();
  // Removing the old record also prevents sub-entries of an earlier reading from mixing with the
  // new ones.
  retirer(&parc.listeInfoLecteur, nom);
  const Statut s = inserer(&parc.listeInfoLecteur, nom, "0");
  if (s != KOB_OK) return KOB_ERR_MEMOIRE;
  // The reader is flagged as added only while bClefDejaUtilisee is 0.
  if (etat_suivi_parc().bClefDejaUtilisee == 0) parc.bLecteurAjoute = 1;
  usMajIniLecteur(usOccurrence, std::string(nom).c_str(), 0, tZData);
  return usSPUpdateEtatConfigLecteur(pcNomRessource, "0");
}

// Unlike usSPAjouterInfoLecteur, completes an existing record and does not create one: an unknown
// reader gives KOB_NON_TROUVE. bPartiel asks for the part of each field that its row designates.
Statut usSPMajInfoLecteur(const char* pcNomRessource, uint16_t usOccurrence, uint8_t bPartiel, ZData tZData) {
  KOB_GARDE();
  if (pcNomRessource == nullptr) return KOB_NON_TROUVE;
  const std::string nom(texte_borne(pcNomRessource, LG_TEXTE_LECTEUR));
  if (trouver(&lecteurs_suivi_parc().listeInfoLecteur, nom) == nullptr) return KOB_NON_TROUVE;
  usMajIniLecteur(usOccurrence, nom.c_str(), bPartiel, tZData);
  return usSPUpdateEtatConfigLecteur(nom.c_str(), "0");
}

Statut usEstEtatConfigLecteurAJour(const char* pcNomRessource, uint8_t* pbAJour, ObjetElement** ppObjet) {
  KOB_GARDE();
  if (pbAJour != nullptr) *pbAJour = 0;
  if (pcNomRessource == nullptr) return KOB_NON_TROUVE;
  ObjetElement* o = trouver(&lecteurs_suivi_parc().listeInfoLecteur, texte_borne(pcNomRessource, LG_TEXTE_LECTEUR));
  // An unknown reader is a success with *pbAJour at 0, and ppObjet is left untouched, so the
  // caller must set its pointer to null beforehand.
  if (o == nullptr) return KOB_OK;
  if (ppObjet != nullptr) *ppObjet = o;
  // The first character of the record's value is the state: "0" means up to date; another
  // character or an empty value does not.
  if (pbAJour != nullptr) *pbAJour = texte(o->pValeur).substr(0, 1) == "0" ? 1 : 0;
  return KOB_OK;
}

// ---- Workstation versions ----------------------------------------------------------------------

Statut usSPMajInfoComposant(ZData tZDataEntree) {
  // Without the external library or the table, the versions stay as they are and the call still
  // succeeds.
  if (KOB_getStatuslibrairieExtern() != KOB_OK || g_stGroupeTypeComposant == nullptr) return KOB_OK;
  ListeElement** versions = &listes_lecteurs_parc().listeInfoVersion;
  for (uint16_t r = 0; r < g_usNbPosteTabstGroupeTypeComposant; ++r) {
    const GroupeTypeComposant& ligne = g_stGroupeTypeComposant[r];
    std::vector<uint8_t> octets;
    // Workstation versions are read at occurrence 1 without repetition; a row whose condition
    // fails or whose field is missing keeps its earlier value.
    if (!isConditionValide(1, 0, tZDataEntree, ligne) ||
        !lire_champ(ligne.usIdGroupe, 1, static_cast<uint8_t>(ligne.usNumChamp % 256), tZDataEntree, &octets))
      continue;
    const std::string cle = cle_type(ligne.usNumInfo);
    std::string valeur(octets.begin(), octets.end());
    // When the row asks for it, the new bytes are appended: "ab" followed by "cd" is stored as
    // "abcd". The old value has to be read before the removal below.
    if (ObjetElement* o = trouver(versions, cle); o != nullptr && ligne.ucChamp11 == 1)
      valeur = std::string(texte(o->pValeur)) + valeur;
    retirer(versions, cle);
    inserer(versions, cle, valeur);
  }
  return KOB_OK;
}

Statut usSPMajNumAgreement(const char* pcCle, const char* pcNumAgrement) {
  if (KOB_getStatuslibrairieExtern() != KOB_OK || pcCle == nullptr || pcNumAgrement == nullptr) return KOB_OK;
  ListeElement** versions = &listes_lecteurs_parc().listeInfoVersion;
  retirer(versions, pcCle);
  inserer(versions, pcCle, pcNumAgrement);
  return KOB_OK;
}

// ---- PC/SC and patient-card reader records -----------------------------------------------------

Statut usAjoutInfoListe(const char* pcCle, const char* pcSorte, const char* pcModele, const char* pcDernier,
                        ListeElement** ppListe) {
  // Creates the record with an empty value, then its four sub-entries 13 to 16, the key itself
  // being repeated under 15. The texts must not be null, as they are turned into string views.
  // Callers remove an earlier record themselves.
  KOB_GARDE();
  Statut s = inserer(ppListe, pcCle, "");
  const std::pair<const char*, const char*> sous[] = {{"13", pcSorte}, {"14", pcModele}, {"15", pcCle}, {"16", pcDernier}};
  for (const auto& [cle, valeur] : sous) {
    // The first failure stops the additions and is returned; what was added before it stays in the
    // list.
    if (s != KOB_OK) break;
    s = inserer_lie(ppListe, pcCle, cle, valeur);
  }
  return s;
}

namespace {

// Shared by the three functions below, which differ in their texts and their list. The last
// sub-entry is "0000" for them all.
Statut ajout_trace(const char* nom, const char* pcCle, const char* sorte, const char* modele, ListeElement** liste) {
  tracer(MODULE_PARC, NIVEAU_DEBUG, "%s >> IN", nom);
  tracer(MODULE_PARC, NIVEAU_DEBUG, "%s(%s)", nom, pcCle);
  const Statut s = usAjoutInfoListe(pcCle, sorte, modele, "0000", liste);
  tracer(MODULE_PARC, NIVEAU_DEBUG, "%s << OUT", nom);
  return s;
}

}  // namespace

Statut usAjoutLectPCSCListe(const char* pcCle) {
  KOB_GARDE();
  // The status of the addition is not passed on, here or in usAjoutLectECPSListe, whereas
  // usAjoutInfosOrbilesListe returns it.
  ajout_trace("usAjoutLectPCSCListe", pcCle, "PCSC", "PCSC-FFFF", &listes_lecteurs_parc().listeInfoLectPCSC);
  return KOB_OK;
}
Statut usAjoutLectECPSListe(const char* pcCle) {
  KOB_GARDE();
  ajout_trace("usAjoutLectECPSListe", pcCle, "eCPS", "eCPS-FFFF", &listes_lecteurs_parc().listeInfoLectPCSC);
  return KOB_OK;
}
Statut usAjoutInfosOrbilesListe(const char* pcCle) {
  KOB_GARDE();
  return ajout_trace("usAjoutInfosOrbilesListe", pcCle, "PCSC", "PCSC-FFFF", &listes_lecteurs_parc().listeInfosOrbiles);
}

// A constant answer, independent of the connected reader.
Statut usEstLecteur131() { return 1; }

// ---- The reader configuration article ----------------------------------------------------------

Statut usCalculTailleZoneLecPCSC(uint64_t* pszTaille, const InfoLecteurPCSC& s) {
  const std::string_view fabricant = texte_borne(s.szFabricant, sizeof s.szFabricant);
  const std::string_view ident1 = texte_borne(s.szIdent1, sizeof s.szIdent1);
  // 4 is the two headers of 2 bytes. A manufacturer of 3 characters with a model of 2 adds 4 + 3 +
  // 2 = 9. Without a manufacturer the model is not counted either.
  if (!fabricant.empty()) *pszTaille += 4 + fabricant.size() + texte_borne(s.szModele, sizeof s.szModele).size();
  if (!ident1.empty()) *pszTaille += 4 + ident1.size() + texte_borne(s.szIdent2, sizeof s.szIdent2).size();
  return KOB_OK;
}

Statut usAjoutComposantLecPCSC(uint8_t* pucArticle, uint64_t* pszPosition, const InfoLecteurPCSC& s) {
  const std::string_view fabricant = texte_borne(s.szFabricant, sizeof s.szFabricant);
  const std::string_view ident1 = texte_borne(s.szIdent1, sizeof s.szIdent1);
  // Items go in pairs decided by the first one: an empty model is still written with length 0 if
  // the manufacturer is present.
  if (!fabricant.empty()) {
    const std::string_view modele = texte_borne(s.szModele, sizeof s.szModele);
    ecrire_item(pucArticle, pszPosition, ID_FABRICANT_LECTEUR, fabricant.data(), fabricant.size());
    ecrire_item(pucArticle, pszPosition, ID_MODELE_LECTEUR, modele.data(), modele.size());
  }
  if (!ident1.empty()) {
    const std::string_view ident2 = texte_borne(s.szIdent2, sizeof s.szIdent2);
    ecrire_item(pucArticle, pszPosition, ID_IDENTIFICATION1_LECTEUR, ident1.data(), ident1.size());
    ecrire_item(pucArticle, pszPosition, ID_IDENTIFICATION2_LECTEUR, ident2.data(), ident2.size());
  }
  return KOB_OK;
}

void usAjoutComposant(uint8_t* pucArticle, const ListeElement* pListe, uint64_t* pszPosition) {
  for (const ListeElement* e = pListe; e != nullptr; e = e->pSuivant) {
    if (e->pObjet == nullptr) continue;
    const std::string_view v = texte(e->pObjet->pValeur);
    ecrire_item(pucArticle, pszPosition, id_article(texte(e->pObjet->pCle)), v.data(), v.size());
  }
}

// Chooses the lists to report, adds up their size, allocates, then writes in the same order. The
// article belongs to the caller. With nothing to report the result is KOB_OK, a null article and
// size 0. stInfoPCSC is a copy, so the identification erased below stays intact for the caller.
Statut usSPDonneArticleConfiguration(const char* pcNomLecteur, int iLireLecteur, int iVersions,
                                     uint8_t** ppucArticle, uint64_t* pszTaille, InfoLecteurPCSC stInfoPCSC) {
  KOB_GARDE();
  if (ppucArticle != nullptr) *ppucArticle = nullptr;
  if (pszTaille == nullptr || ppucArticle == nullptr) return KOB_ERR_ARGUMENT;
  *pszTaille = 0;
  const std::string nom(pcNomLecteur != nullptr ? texte_borne(pcNomLecteur, LG_TEXTE_LECTEUR) : "");
  const bool pcsc = infos_pcsc_presentes(stInfoPCSC);
  // A PC/SC reader whose name contains " TL " is first read like an ordinary reader and may fall
  // back on its PC/SC record.
  const bool terminal = pcsc && nom.find(" TL ") != std::string::npos;
  const bool ecps = nom == NOM_ECPS;
  LecteursSuiviParc& parc = lecteurs_suivi_parc();
  ListesLecteursParc& listes = listes_lecteurs_parc();
  // Reset for this call; the steps below set it again if a reader record is created.
  parc.bLecteurAjoute = 0;

  Statut s = KOB_OK;
  uint64_t taille = 0;
  const ListeElement* composants_lecteur = nullptr;
  const ListeElement* composants_pcsc = nullptr;
  uint8_t drapeau_lecture = 0;
  if ((!pcsc || terminal) && !nom.empty() && iLireLecteur == 1) {
    uint8_t a_jour = 0;
    ObjetElement* objet = nullptr;
    usEstEtatConfigLecteurAJour(nom.c_str(), &a_jour, &objet);
    // A record that is up to date is reused without reading the reader again, and this reuse is
    // noted in bClefDejaUtilisee.
    if (a_jour == 1 && objet != nullptr) {
      composants_lecteur = *objet->ppListeLiee;
      taille = taille_items(composants_lecteur);
      etat_suivi_parc().bClefDejaUtilisee = 1;
    } else {
      const Statut l = usLireConfiguration(nom.c_str(), terminal ? 1 : 0, &drapeau_lecture);
      if (l != KOB_OK) {
        tracer(MODULE_PARC, NIVEAU_ERREUR, "usSPDonneArticleConfiguration : echec de l OI LireConfig");
        // For a terminal a failed reading is not fatal: s stays KOB_OK and the PC/SC branch can
        // supply the record. For another reader it ends the call.
        if (!terminal) s = l;
      } else {
        composants_lecteur = sous_entrees(&parc.listeInfoLecteur, nom);
        taille = taille_items(composants_lecteur);
      }
    }
  }
  // A terminal comes here only if its reading left drapeau_lecture at 0. The sizes below are
  // assigned, not added, because the PC/SC record takes the place of the reader's own.
  if (s == KOB_OK && pcsc && (!terminal || drapeau_lecture == 0)) {
    if (ecps) {
      // The eCPS reader has one fixed key, so the earlier record is removed to keep a single one.
      retirer(&listes.listeInfoLectPCSC, CLE_ECPS);
      if (usAjoutLectECPSListe(std::string(CLE_ECPS).c_str()) == KOB_OK) {
        if (etat_suivi_parc().bClefDejaUtilisee == 0) parc.bLecteurAjoute = 1;
        composants_pcsc = sous_entrees(&listes.listeInfoLectPCSC, CLE_ECPS);
        taille = taille_items(composants_pcsc);
      }
    } else if (iLireLecteur == 1) {
      const std::string serie(texte_borne(stInfoPCSC.szNumSerie, sizeof stInfoPCSC.szNumSerie));
      // Serial number and first identification joined: "12345" and "AB" give "12345AB". Must be
      // built before szIdent1 is erased.
      const std::string cle_orbile = serie + std::string(texte_borne(stInfoPCSC.szIdent1, sizeof stInfoPCSC.szIdent1));
      // The identification is carried by the patient-card reader's key: not again as items.
      stInfoPCSC.szIdent1[0] = '\0';
      // A combination already seen is recorded again and sets bClefDejaUtilisee, so the reader is
      // not flagged as added below.
      if (trouver(&listes.listeInfosOrbiles, cle_orbile) != nullptr) {
        retirer(&listes.listeInfosOrbiles, cle_orbile);
        usAjoutInfosOrbilesListe(cle_orbile.c_str());
        etat_suivi_parc().bClefDejaUtilisee = 1;
      } else {
        usAjoutInfosOrbilesListe(cle_orbile.c_str());
      }
      // The PC/SC list is keyed by the serial number alone, so the same reader keeps one record
      // whichever identification comes with it.
      retirer(&listes.listeInfoLectPCSC, serie);
      s = usAjoutInfoListe(serie.c_str(), "PCSC", "PCSC-FFFF", "0000", &listes.listeInfoLectPCSC);
      if (s == KOB_OK) {
        if (etat_suivi_parc().bClefDejaUtilisee == 0) parc.bLecteurAjoute = 1;
        composants_pcsc = sous_entrees(&listes.listeInfoLectPCSC, serie);
        // For an 8-character serial number: four headers make 8, the values 4 + 9 + 8 + 4 = 25, in
        // total 33 bytes.
        taille = taille_items(composants_pcsc);
      }
    }
  }
  if (s != KOB_OK) return s;
  // Added after the reader part, whose assignments would overwrite it.
  if (iVersions == 1) taille += taille_items(listes.listeInfoVersion);
  // Computed after szIdent1 may have been erased, so that it agrees with what is written below.
  if (!ecps && pcsc) usCalculTailleZoneLecPCSC(&taille, stInfoPCSC);
  if (taille == 0) return KOB_OK;
  auto* article = static_cast<uint8_t*>(allouer_zero(taille));
  if (article == nullptr) return KOB_ERR_MEMOIRE;
  uint64_t p = 0;
  // The PC/SC record has priority, matching the size kept above. An eCPS record is counted even
  // when iLireLecteur is not 1 but is then not written, which is why the size returned is p, the
  // bytes really written, and not taille.
  if (iLireLecteur == 1) usAjoutComposant(article, composants_pcsc != nullptr ? composants_pcsc : composants_lecteur, &p);
  if (pcsc && !ecps) usAjoutComposantLecPCSC(article, &p, stInfoPCSC);
  if (iVersions == 1) usAjoutComposant(article, listes.listeInfoVersion, &p);
  *ppucArticle = article;
  *pszTaille = p;
  return KOB_OK;
}

}  // namespace kob
