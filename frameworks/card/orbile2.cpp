// The second-generation patient card's registration and the operations that rest on its card
// information file. Path descriptions come from the card: a path is built only from elements
// that lie inside their 32-byte slot and fits its 32 bytes, anything else is refused (0x65).
#include "orbile2.h"

#include <cstring>
#include <new>
#include <vector>

#include "etat_carte.h"
#include "fichier_infotech.h"
#include "ob2_commandes.h"
#include "trace_torval.h"

namespace carte {

namespace {

// Marks the start of one path element: this byte, a length n, then n bytes.
// FormateSelectionRepertoire stops at the first byte that differs, so the padding after the last
// element must not begin with this value.
inline constexpr uint8_t ELEMENT_CHEMIN = 0x39;

// One state for all the readers. The two vectors run in parallel, reader n at position n - 1,
// while the date is a single value that each successful read of a card information file
// overwrites, whichever reader it came from.
struct EtatV2 {
  std::vector<LecteurV2> lecteurs;
  std::vector<uint16_t> indices;
  uint8_t sDateMiseAjourV2[4] = {};
};
EtatV2& etat() {
  static EtatV2 e;
  return e;
}

void vider_image(LecteurV2& l) {
  std::memset(l.G_sDonnesCarteV2, 0xFF, sizeof l.G_sDonnesCarteV2);
  l.G_sEtatCacheV2 = 0;
}

// The byte-wise clear is valid only while LecteurV2 holds plain integers and arrays. The previous
// counter becomes -1 because a 0 could equal a real state counter and make OnORBILE2 skip the
// first read.
void lecteur_neuf(LecteurV2& l) {
  std::memset(&l, 0, sizeof l);
  vider_image(l);
  l.G_sCompteurEtatPrecedentV2 = -1;
}

bool date_nulle(const uint8_t* d) { return d[0] == 0 && d[1] == 0 && d[2] == 0 && d[3] == 0; }

// The path description of a descriptor ('M' or 'V' and its index), or null.
const uint8_t* description(const LecteurV2& l, const uint8_t* descripteur) {
  // The index comes from card data, so it is bounded before it touches the tables: 49 is the last
  // slot, 50 gives null.
  const uint8_t indice = descripteur[DESC_INDICE_CHEMIN];
  if (indice >= NOMBRE_CHEMINS) return nullptr;
  switch (descripteur[DESC_TYPE_CHEMIN]) {
    case 'M': return l.DESC_CHEM_M[indice];
    case 'V': return l.DESC_CHEM_V[indice];
    default: return nullptr;
  }
}

// The application and path of a description (marker, L, identifier, elements) selected.
Statut selectionner_description(uint16_t usLecteur, const uint8_t* desc) {
  // The slot's first two bytes are the marker and L, which leaves 30 for the identifier and
  // elements. With L = 11, the elements start at slot byte 13.
  return SelectCompletV2(usLecteur, 4, desc[1], desc + 2, TAILLE_CHEMIN - 2, nullptr);
}

}  // namespace

// Readers are numbered from 1; 0 or a number beyond the table gives null. The pointer goes stale
// when AllouerGlobalesORBILE2 enlarges the table or FinORBILE2 empties it.
LecteurV2* lecteur_v2(uint16_t usLecteur) {
  std::vector<LecteurV2>& v = etat().lecteurs;
  return usLecteur == 0 || usLecteur > v.size() ? nullptr : &v[usLecteur - 1];
}

uint16_t* table_indice_v2() { return etat().indices.empty() ? nullptr : etat().indices.data(); }
uint8_t* date_mise_a_jour_v2() { return etat().sDateMiseAjourV2; }

// Compares only as many bytes as the known identifier has, so a longer recorded one still matches
// by its beginning. An unrecognised card is no error: the status is TOR_OK and the kind
// CARTE_INCONNUE. When the reader is refused, *pusType is left unwritten.
Statut getTypeCarteORBILE2(uint16_t usLecteur, uint16_t* pusType) {
  if (const Statut s = controle_num_lect(usLecteur); s != TOR_OK) return s;
  const uint8_t* aid = lecteur(usLecteur).G_sAIDCarte;
  if (std::memcmp(aid, AID_CARTE_ORBILE_2, sizeof AID_CARTE_ORBILE_2) == 0)
    *pusType = CARTE_ORBILE2;
  else if (std::memcmp(aid, AID_CARTE_ASSOCIE, sizeof AID_CARTE_ASSOCIE) == 0)
    *pusType = CARTE_ASSOCIEE;
  else
    *pusType = CARTE_INCONNUE;
  return TOR_OK;
}

// Needs both the model recorded by recognition and the kind registered by OnORBILE2, so it answers
// 0 before registration and after OffORBILE2.
uint16_t isORBILE2(uint16_t usLecteur) {
  const LecteurV2* l = lecteur_v2(usLecteur);
  if (l == nullptr || controle_num_lect(usLecteur) != TOR_OK) return 0;
  return lecteur(usLecteur).G_sModeleCarte == 20 && l->G_sTabTypeCarteV2 == CARTE_ORBILE2 ? 1 : 0;
}

// Any registered kind passes, CARTE_ASSOCIEE and CARTE_INCONNUE included; callers that need the
// patient card must ask isORBILE2.
Statut gestion_appel_V2(uint16_t usLecteur) {
  const LecteurV2* l = lecteur_v2(usLecteur);
  return l != nullptr && l->G_sTabTypeCarteV2 != 0 ? TOR_OK : TOR_NON_INIT;
}

// Registers the powered card, reading the card information file only for a patient card not
// already known. pucEtatCarte must hold at least three bytes; bytes 1 and 2 are used. The
// application identifier must have been recorded beforehand, since the kind is derived from it.
Statut OnORBILE2(uint16_t usLecteur, const uint8_t* pucEtatCarte) {
  TraceMessageDebut(usLecteur, "API = ONOrbile2", PRIORITE_DEBUG);
  LecteurV2* v2 = lecteur_v2(usLecteur);
  if (v2 == nullptr || controle_num_lect(usLecteur) != TOR_OK) {
    TraceMessageFin(usLecteur, "OnORBILE2", PRIORITE_DEBUG, TOR_NON_INIT);
    return TOR_NON_INIT;
  }
  EtatLecteur& l = lecteur(usLecteur);
  l.G_sFlagRechercheV1 = 0;
  l.G_sTabMCHCarte = pucEtatCarte[1];
  l.G_sTabME2Carte = pucEtatCarte[2];
  Statut avertissements = 0;
  if ((pucEtatCarte[2] & 0x40) != 0) avertissements |= TOR_AVERT_BLOQUEE;
  if ((pucEtatCarte[1] & 0x10) != 0) avertissements |= TOR_AVERT_INVALIDEE;
  uint16_t type = CARTE_INCONNUE;
  Statut s = getTypeCarteORBILE2(usLecteur, &type);
  if (s == TOR_OK && type == CARTE_ORBILE2) {
    // The buffer is reused only if all three conditions hold; the counter is compared with the one
    // saved after the last successful read. A mismatch sends the card through the full read.
    if (l.G_sMiseSousTensionParTORVAL == 1 && l.G_sLastEtat == 3 &&
        l.G_sLastCompteurEtat == v2->G_sCompteurEtatPrecedentV2) {
      // The same card, powered by the layer all along: its card information file is still known.
      if (date_nulle(etat().sDateMiseAjourV2)) {
        tracer(CATEGORIE_TORVAL, PRIORITE_AVERTISSEMENT,
               "WARNING =  Date de mise \xE0 jour \xE0 00000000 dans le fichier EF_INFOTECH");
        // Assigned, not added: on this path the blocked and invalidated warnings gathered above
        // are dropped and the missing date is reported alone.
        avertissements = TOR_AVERT_DATE_NULLE;
      }
    } else {
      // Emptied before the card is asked, so a failed read leaves a zero length and no descriptors
      // of an earlier card to search.
      std::memset(v2->G_sBufferEFInfoTech, 0, sizeof v2->G_sBufferEFInfoTech);
      v2->G_sLongueurBufferEFInfoTech = 0;
      if (v2->G_sEtatCacheV2 == 1) v2->G_sEtatCacheV2 = 0;
      uint16_t lg_contenu = 0, lg_communes = 0;
      uint8_t date[4] = {};
      // The order matters: the file is selected under the current application, and the read
      // applies to the selected file. The first failure skips the remaining steps.
      s = SelectApplicationOrbileV2(usLecteur);
      if (s == TOR_OK) s = SelectFichierEFInfotechV2(usLecteur);
      if (s == TOR_OK) s = LectureFichierEFInfotechV2(usLecteur, v2->G_sBufferEFInfoTech, &lg_contenu, &lg_communes, date);
      // The status carries warnings in its high byte and the error in its low byte. Splitting them
      // lets a file with a null date still count as read and be registered.
      avertissements = static_cast<Statut>(avertissements | (s & 0xFF00));
      s = static_cast<Statut>(s & 0x00FF);
      if (s == TOR_OK) {
        // Keeps the length of the descriptor part alone, the range the name searches run over: 96
        // bytes of content with 50 of common part leave 46.
        v2->G_sLongueurBufferEFInfoTech = static_cast<uint16_t>(lg_contenu - lg_communes);
        // Saved only after a successful read, since this value is what allows the next power-on to
        // skip the card.
        v2->G_sCompteurEtatPrecedentV2 = l.G_sLastCompteurEtat;
        std::memcpy(etat().sDateMiseAjourV2, date, 4);
        std::memcpy(v2->G_sCacheDateMiseAJourPrecedentV2, date, 4);
      }
    }
  }
  if (s == TOR_OK) {
    tracer(CATEGORIE_TORVAL, PRIORITE_DEBUG,
           type == CARTE_ORBILE2 ? "type Carte Orbile2 = CARTE_ORBILE2 " : "type Carte Orbile2 = CARTE_INCONNUE ");
    if (type == CARTE_ORBILE2) {
      tracer(CATEGORIE_TORVAL, PRIORITE_DEBUG, "INFO = Initialisation de la table des matieres");
      RazTabMat(usLecteur);
    }
    s = AddCarteTableIndice(table_indice_v2(), usLecteur, static_cast<uint16_t>(usLecteur - 1));
    // Associated and unknown cards get here too, without any file read. After a failed read the
    // field keeps its earlier value, 0 if OffORBILE2 came before.
    v2->G_sTabTypeCarteV2 = type;
  }
  // Warnings are merged into the result, so a registered card can return something other than
  // TOR_OK; callers must look at the low byte to tell failure from warning.
  const Statut resultat = static_cast<Statut>(s | avertissements);
  TraceMessageFin(usLecteur, "OnORBILE2", PRIORITE_DEBUG, resultat);
  return resultat;
}

// Only the kind, the status bytes and the index entry are cleared. The file buffer and the saved
// counter stay, which is what lets OnORBILE2 recognise the same card again.
Statut OffORBILE2(uint16_t usLecteur) {
  LecteurV2* v2 = lecteur_v2(usLecteur);
  if (v2 == nullptr || controle_num_lect(usLecteur) != TOR_OK) return TOR_NON_INIT;
  v2->G_sTabTypeCarteV2 = 0;
  EtatLecteur& l = lecteur(usLecteur);
  l.G_sTabMCHCarte = l.G_sTabME2Carte = l.G_sTabMCFCarte = 0;
  return SuppCarteTableIndice(table_indice_v2(), usLecteur);
}

// Grows the tables to n readers and resets reader n only. Each reader needs its own call: going
// straight from 1 to 3 leaves reader 2 zero-filled, without the 0xFF image or the -1 counter.
// Growth can move the tables, so pointers obtained earlier must be fetched again.
Statut AllouerGlobalesORBILE2(uint16_t n) {
  if (n == 0) return TOR_ERR_PARAM;
  try {
    EtatV2& e = etat();
    if (e.lecteurs.size() < n) e.lecteurs.resize(n);
    lecteur_neuf(e.lecteurs[n - 1]);
    if (e.indices.size() < n) e.indices.resize(n, 0);
    e.indices[n - 1] = 0;
  } catch (const std::bad_alloc&) {
    TraceMessage(0, TEXTE_ERREUR_ALLOCATION, PRIORITE_ERREUR);
    return TOR_ERR_MEMOIRE;
  }
  return TOR_OK;
}

// Resets the index table and memory images but keeps kinds, file buffers and counters.
void InitORBILE2() {
  for (uint16_t& i : etat().indices) i = 0;
  for (LecteurV2& l : etat().lecteurs) vider_image(l);
}

// After this lecteur_v2 gives null for every number until AllouerGlobalesORBILE2 runs again. The
// date lives outside the vectors and has to be cleared separately.
void FinORBILE2() {
  etat().lecteurs.clear();
  etat().lecteurs.shrink_to_fit();
  etat().indices.clear();
  etat().indices.shrink_to_fit();
  std::memset(etat().sDateMiseAjourV2, 0, sizeof etat().sDateMiseAjourV2);
}

Statut SelectApplicationOrbileV2(uint16_t usLecteur) {
  tracer(CATEGORIE_TORVAL, PRIORITE_DEBUG, "INFO = S\xE9lection de l'application Orbile");
  return SelectOB2(usLecteur, 4, 0x0C, sizeof AID_CARTE_ORBILE_2, AID_CARTE_ORBILE_2, nullptr);
}

// P1 = 2 selects a file under the current application, so SelectApplicationOrbileV2 must come
// first.
Statut SelectFichierEFInfotechV2(uint16_t usLecteur) {
  tracer(CATEGORIE_TORVAL, PRIORITE_DEBUG, "INFO = S\xE9lection du fichier EF-INFOTECH");
  return SelectOB2(usLecteur, 2, 0x0C, sizeof ID_EF_INFOTECH, ID_EF_INFOTECH, nullptr);
}

// Joins the bytes of consecutive elements: 39 02 10 00 gives the path 10 00 and length 2. Returns
// 0 when no element is present and 0xFFFF when one is malformed, so test for 0xFFFF before using
// the length. pucChemin must hold 32 bytes.
uint16_t FormateSelectionRepertoire(uint16_t usDebut, const uint8_t* pucDescription, uint16_t usTaille,
                                    uint8_t* pucChemin) {
  uint16_t lg = 0;
  uint16_t p = usDebut;
  while (p < usTaille && pucDescription[p] == ELEMENT_CHEMIN) {
    if (p + 1u >= usTaille) return 0xFFFF;
    const uint16_t n = pucDescription[p + 1];
    // The check above guarantees p + 2 <= usTaille, so the unsigned subtraction cannot wrap. With
    // usTaille 30 and p 11, an element may hold 17 bytes at most. The second test bounds the
    // joined path, not the single element.
    if (n > usTaille - p - 2u || lg + n > TAILLE_CHEMIN) return 0xFFFF;
    std::memcpy(pucChemin + lg, pucDescription + p + 2, n);
    lg = static_cast<uint16_t>(lg + n);
    p = static_cast<uint16_t>(p + 2 + n);
  }
  return lg;
}

Statut SelectCompletV2(uint16_t usLecteur, uint8_t ucP1, uint8_t ucLongueur, const uint8_t* pucIdentifiant,
                       uint16_t usTaille, uint8_t* pucReponse) {
  // Tested before anything is sent, so the identifier is never read past the description.
  if (ucLongueur > usTaille) return TOR_ERR_PARAM;
  if (const Statut s = SelectOB2(usLecteur, ucP1, 0x0C, ucLongueur, pucIdentifiant, pucReponse); s != TOR_OK) return s;
  uint8_t chemin[TAILLE_CHEMIN];
  const uint16_t lg = FormateSelectionRepertoire(ucLongueur, pucIdentifiant, usTaille, chemin);
  // The identifier has already been selected by now: a malformed path returns an error but leaves
  // the card on that application.
  if (lg == 0xFFFF) return TOR_ERR_PARAM;
  if (lg == 0) return TOR_OK;
  return SelectOB2(usLecteur, 9, 0x0C, lg, chemin, pucReponse);
}

Statut SelectFichierEFOrbile1V2(uint16_t usLecteur, const uint8_t* pucDescripteur) {
  const LecteurV2* v2 = lecteur_v2(usLecteur);
  if (v2 == nullptr) return TOR_NON_INIT;
  const uint8_t* desc = description(*v2, pucDescripteur);
  if (desc == nullptr) return TOR_ERR_PARAM;
  if (const Statut s = selectionner_description(usLecteur, desc); s != TOR_OK) return s;
  return SelectOB2(usLecteur, 2, 0x0C, 2, pucDescripteur + DESC_IDENTIFIANT, nullptr);
}

// Reads the selected file from usDebut up to, not including, usFin, in blocks of at most 248
// bytes: 3956 bytes from 0 take fifteen full blocks and one of 236. File offsets are also
// destination offsets, so the buffer must hold usFin bytes even when usDebut is not 0. After a
// failure the earlier blocks remain written.
Statut LectureFichierV2(uint16_t usLecteur, uint16_t usDebut, uint8_t* pucDestination, uint16_t usFin) {
  for (uint32_t p = usDebut; p < usFin;) {
    const uint8_t n = static_cast<uint8_t>(usFin - p < 248 ? usFin - p : 248);
    if (const Statut s = ReadBinaryOB2(usLecteur, static_cast<uint16_t>(p), n, pucDestination + p); s != TOR_OK)
      return s;
    p += n;
  }
  return TOR_OK;
}

// Pads with spaces or cuts to exactly 8 characters, then ends with a zero: the destination needs 9
// bytes and must not overlap the name.
void format_SDO(const char* pcNom, char* pcDestination) {
  const std::size_t n = ::strnlen(pcNom, 8);
  std::memset(pcDestination, ' ', 8);
  std::memcpy(pcDestination, pcNom, n);
  pcDestination[8] = 0;
}

// Selects the key's path, then asks for the object by its two identifier bytes. The length is
// zeroed first, so every failure leaves it 0. A 14-byte reply can carry a value of at most 6
// bytes, after the 8 that precede it.
Statut LectureCleMereSDO(uint16_t usLecteur, const uint8_t* pucDescripteur, uint8_t* pucDestination,
                         uint16_t* pusLongueur) {
  *pusLongueur = 0;
  const LecteurV2* v2 = lecteur_v2(usLecteur);
  if (v2 == nullptr) return TOR_NON_INIT;
  const uint8_t* desc = description(*v2, pucDescripteur);
  if (desc == nullptr) return TOR_ERR_PARAM;
  if (const Statut s = selectionner_description(usLecteur, desc); s != TOR_OK) return s;
  const uint8_t selecteur[10] = {0x4D, 0x08, 0xFF, pucDescripteur[DESC_IDENTIFIANT], pucDescripteur[DESC_IDENTIFIANT + 1],
                                 0x04, 0xE2, 0x02, 0x85, 0x00};
  uint8_t reponse[TAILLE_REPONSE_OB2];
  uint16_t lg = 0;
  if (const Statut s = GetDataSDO_OB2(usLecteur, selecteur, reponse, &lg); s != TOR_OK) return s;
  // Byte 7 gives the value's length, the value follows: it must be all there.
  if (lg < 8 || reponse[7] > lg - 8) return TOR_ERR_LONGUEUR_REPONSE;
  // The whole TAILLE_REPONSE_OB2 is cleared, however short the value, so the caller's buffer must
  // be that large.
  std::memset(pucDestination, 0, TAILLE_REPONSE_OB2);
  *pusLongueur = reponse[7];
  std::memcpy(pucDestination, reponse + 8, reponse[7]);
  return TOR_OK;
}

Statut LectureCleMereV2(uint16_t usLecteur, const char* pcNom, uint8_t* pucDestination, uint16_t* pusLongueur) {
  const LecteurV2* v2 = lecteur_v2(usLecteur);
  if (v2 == nullptr) return TOR_NON_INIT;
  uint8_t descripteur[TAILLE_DESCRIPTEUR];
  uint16_t taille = 0;
  const Statut s =
      RechercheFichierInEFINFOTECH(v2->G_sBufferEFInfoTech, v2->G_sLongueurBufferEFInfoTech, pcNom, descripteur, &taille);
  // A name not found and a malformed descriptor part give the same search status, so both come
  // back as an absent entry. *pusLongueur is not written on these early returns.
  if (s == TOR_ERR_FICHIER_INFOS) return TOR_ENTREE_ABSENTE;
  if (s != TOR_OK) return s;
  if (LectureCleMereSDO(usLecteur, descripteur, pucDestination, pusLongueur) != TOR_OK) return TOR_ERR_AUTHENTIFICATION;
  return TOR_OK;
}

// Finds the key by name, reads its object, checks the object's type, restores its environment,
// then has the card compute. *pusLongueur is 0 whenever a step before the computation fails.
Statut SignatureV2(uint16_t usLecteur, uint16_t usAlgorithme, const char* pcNom, const uint8_t* pucDonnees,
                   uint16_t usLongueur, uint8_t* pucDestination, uint16_t* pusLongueur) {
  *pusLongueur = 0;
  const LecteurV2* v2 = lecteur_v2(usLecteur);
  if (v2 == nullptr) return TOR_NON_INIT;
  // 256 selects the checksum; 0 to 255 fit the one-byte P1, so the cast in the last call loses
  // nothing.
  if (usAlgorithme > 256) return TOR_ERR_PARAM;
  const uint8_t* partie = v2->G_sBufferEFInfoTech;
  const uint16_t taille_partie = v2->G_sLongueurBufferEFInfoTech;
  uint8_t descripteur[TAILLE_DESCRIPTEUR];
  uint16_t taille = 0;
  if (RechercheFichierInEFINFOTECH(partie, taille_partie, pcNom, descripteur, &taille) != TOR_OK)
    return TOR_ENTREE_ABSENTE;
  uint8_t cle[TAILLE_REPONSE_OB2];
  uint16_t lg_cle = 0;
  // The key bytes are not used afterwards. The call matters because it selects the key's
  // application and path, where the following commands run, and stops here if the card does not
  // return the object.
  if (LectureCleMereSDO(usLecteur, descripteur, cle, &lg_cle) != TOR_OK) return TOR_ERR_AUTHENTIFICATION;
  uint8_t tag = 0;
  if (RechercheTypeObjetSecuriteInEFINFOTECH(partie, taille_partie, pcNom, &tag) != TOR_OK) return TOR_ENTREE_ABSENTE;
  if (tag != 0x81) return TOR_ERR_AUTHENTIFICATION;
  uint8_t environnement = 0;
  if (const Statut s = RechercheSEInEFINFOTECH(partie, taille_partie, pcNom, &environnement); s != TOR_OK) return s;
  // The key's security environment must be in force before the card computes: a refused restore
  // fails the operation.
  if (const Statut s = MseRestoreOB2(usLecteur, environnement); s != TOR_OK) return s;
  if (usAlgorithme == 256)
    return PsoComputeCryptographicChecksumOB2(usLecteur, pucDonnees, usLongueur, pucDestination, pusLongueur);
  return InternalAuthentificateOB2(usLecteur, pucDonnees, usLongueur, nullptr, static_cast<uint8_t>(usAlgorithme),
                                   pucDestination, pusLongueur);
}

}  // namespace carte
