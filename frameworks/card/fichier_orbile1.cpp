// The first-generation-compatible file of the second-generation card, its memory image and the
// card's general information. Offsets and lengths taken from the card (the file size, the table of
// contents' addresses) are checked against the file and the image before any byte is copied.
#include "fichier_orbile1.h"

#include <cstring>

#include "api_lecteurs.h"
#include "compactage.h"
#include "conversions.h"
#include "fichier_infotech.h"
#include "ob2_commandes.h"
#include "orbile1.h"
#include "orbile2.h"
#include "scot.h"
#include "trace_torval.h"
#include "transport_pcsc.h"
#include "transport_trelm.h"

namespace carte {

namespace {

void trace(const char* texte) { tracer(CATEGORIE_TORVAL, PRIORITE_DEBUG, "%s", texte); }

// State 0 makes LectureFichierEFOrbile1V2 go to the card and ControleCacheEFOrbile1V2 answer
// IMAGE_ABSENTE, so the FF filling is not taken for data.
void abandonner_image(LecteurV2& v2) {
  std::memset(v2.G_sDonnesCarteV2, 0xFF, sizeof v2.G_sDonnesCarteV2);
  v2.G_sEtatCacheV2 = 0;
}

// The descriptor of "ORBILE 1" in the reader's card information file, the file selected.
Statut selectionner_orbile1(uint16_t usLecteur, const LecteurV2& v2) {
  uint8_t descripteur[TAILLE_DESCRIPTEUR];
  uint16_t taille = 0;
  // The search runs over the reader's copy of the card information file, so that copy must already
  // be loaded; the card itself is only asked for the select.
  if (const Statut s = RechercheFichierInEFINFOTECH(v2.G_sBufferEFInfoTech, v2.G_sLongueurBufferEFInfoTech, NOM_ORBILE1,
                                                    descripteur, &taille);
      s != TOR_OK)
    return s;
  return SelectFichierEFOrbile1V2(usLecteur, descripteur);
}

// A power-on loses the card's current application and file, so the selections remembered here no
// longer describe it and are cleared.
void oublier_selection_ob2(uint16_t usLecteur) {
  if (LecteurOB2* o = lecteur_ob2(usLecteur); o != nullptr) {
    std::memset(o->fichier_selectionne, 0, sizeof o->fichier_selectionne);
    std::memset(o->application_selectionnee, 0, sizeof o->application_selectionnee);
  }
}

// The card forgotten by the second-generation levels: its kind, and what the command level read.
void oublier_carte(uint16_t usLecteur, LecteurV2& v2) {
  v2.G_sTabTypeCarteV2 = 0;
  if (LecteurOB2* o = lecteur_ob2(usLecteur); o != nullptr) {
    o->G_sTabNumLectOB2 = 0;
    // The flags fall together with the values below, so none stays set over a zeroed number or
    // type.
    o->flag_num_serie_logique = o->flag_num_serie_physique = o->flag_type_carte = o->flag_num_encarteur = 0;
    o->num_encarteur = 0;
    o->type_carte = 0;
    std::memset(o->num_serie_logique, 0, sizeof o->num_serie_logique);
    std::memset(o->num_serie_physique, 0, sizeof o->num_serie_physique);
  }
}

Statut rallumer(uint16_t usLecteur) {
  // An ATR is at most 33 bytes, so 40 hold it; it is dropped here, since the check that follows
  // relies on the serial number.
  uint8_t atr[40];
  uint16_t lg = 0;
  switch (lecteur(usLecteur).G_sTypeLecteur) {
    case TYPE_LECTEUR_PCSC:
      if (const Statut s = gestion_appels_pcsc(usLecteur); s != TOR_OK) return s;
      return OnPCSC(usLecteur, atr, &lg);
    case TYPE_LECTEUR_TRELM:
      if (const Statut s = gestion_appel_tortrelm(usLecteur); s != TOR_OK) return s;
      return OnTRELM(usLecteur, atr, &lg);
    default:
      return TOR_NON_INIT;
  }
}

Statut eteindre(uint16_t usLecteur) {
  switch (lecteur(usLecteur).G_sTypeLecteur) {
    case TYPE_LECTEUR_PCSC: return OffPCSC(usLecteur);
    case TYPE_LECTEUR_TRELM: return OffTRELM(usLecteur);
    default: return TOR_NON_INIT;
  }
}

// The logical serial number asked with the reader's state counter: 0 with its 8 bytes, or the
// exchange's or the status word's failure.
Statut lire_numero(uint16_t usLecteur, uint8_t* numero, uint8_t* compteur) {
  uint8_t reponse[300];
  uint16_t lg = 0;
  if (const Statut s = L_SortantCompteur(usLecteur, GET_DATA_NUM_SERIE_LOGIQUE, reponse, &lg, compteur); s != TOR_OK)
    return s;
  // The reply ends with a two-byte status word after at most 256 data bytes, hence 2 to 258. The
  // status word is examined before the 10-byte minimum (8 + 2), so that a card refusing with a
  // bare status word gives its own error and not a length error.
  if (lg < 2 || lg > 258) return TOR_ERR_LONGUEUR_REPONSE;
  if (const Statut s = MotEtatV2(usLecteur, reponse + lg - 2); s != TOR_OK) return s;
  if (lg < 10) return TOR_ERR_LONGUEUR_REPONSE;
  std::memcpy(numero, reponse, 8);
  return TOR_OK;
}

// The update date of the card information file, as the card holds it now.
Statut lire_date(uint16_t usLecteur, uint8_t* date) {
  // The application comes before the file it contains. EF-INFOTECH is left as the current file, so
  // a later read of ORBILE 1 needs its own select.
  if (const Statut s = SelectApplicationOrbileV2(usLecteur); s != TOR_OK) return s;
  if (const Statut s = SelectFichierEFInfotechV2(usLecteur); s != TOR_OK) return s;
  trace("INFO = Lecture du fichier EF-INFOTECH");
  uint8_t debut[TAILLE_DEBUT_INFOTECH];
  if (const Statut s = ReadBinaryOB2(usLecteur, 0, TAILLE_DEBUT_INFOTECH, debut); s != TOR_OK) return s;
  uint8_t version[2];
  if (const Statut s = AnalyseDonneesCommunes(debut, version, date); s != TOR_OK) return s;
  // A date of 00000000 means that the card gives none, which cannot show whether the image is
  // current. The error makes ControleCacheEFOrbile1V2 drop the image instead of keeping it.
  if (date[0] == 0 && date[1] == 0 && date[2] == 0 && date[3] == 0) return TOR_ERR_FICHIER_INFOS;
  return TOR_OK;
}

// Used by GenORBILE2 on its table, zone and serial number steps: a TOR_ERR_CARTE there is reported
// as TOR_ERR_NUMSERIE, other statuses pass unchanged.
Statut en_carte(Statut s) { return s == TOR_ERR_CARTE ? TOR_ERR_NUMSERIE : s; }

}  // namespace

Statut LectureFichierEFOrbile1V2(uint16_t usLecteur, uint16_t usDecalage, uint16_t usLongueur, uint8_t* pucDestination) {
  trace("INFO = Lecture de donn\xE9" "es dans le fichier Orbile 1");
  LecteurV2* v2 = lecteur_v2(usLecteur);
  if (v2 == nullptr || controle_num_lect(usLecteur) != TOR_OK) return TOR_NON_INIT;
  const uint32_t taille = static_cast<uint32_t>(v2->G_iLongueurEF_ORBILE1);
  // Summed in 32 bits, as two 16-bit values can pass 65535: 65000 + 1000 must give 66000 and not
  // 464, which would pass the bounds below.
  const uint32_t fin = static_cast<uint32_t>(usDecalage) + usLongueur;
  Statut s = TOR_OK;
  if (v2->G_sEtatCacheV2 == 1) {
    // With a size of 3956, 100 bytes at 3812 end at 3912 and 3912 + 44 = 3956, so the image serves
    // them; the same read at 3813 goes to the card. A read past the end of the file is refused
    // without any exchange.
    if (usDecalage > taille || fin > taille) s = TOR_ERR_PARAM;
    else if (fin + FIN_FICHIER_ORBILE1 <= taille && fin <= TAILLE_IMAGE_ORBILE1) {
      std::memcpy(pucDestination, v2->G_sDonnesCarteV2 + usDecalage, usLongueur);
      TraceMessageFin(usLecteur, "V2_LectureFichierEFOrbile1", PRIORITE_DEBUG, TOR_OK);
      return TOR_OK;
    }
  }
  // The card type matters only from here on: a read served by the image has already returned.
  if (s == TOR_OK && v2->G_sTabTypeCarteV2 != CARTE_ORBILE2) s = TOR_NON_INIT;
  if (s == TOR_OK) s = selectionner_orbile1(usLecteur, *v2);
  // 600 bytes are read as 248, 248 and 104. A failure ends the loop with the earlier pieces
  // already in the destination, so the caller must not use it unless the status is TOR_OK. A
  // length of 0 selects the file but reads nothing.
  for (uint32_t lus = 0; s == TOR_OK && lus < usLongueur;) {
    const uint8_t n = static_cast<uint8_t>(usLongueur - lus < MORCEAU_ORBILE1 ? usLongueur - lus : MORCEAU_ORBILE1);
    s = ReadBinaryOB2(usLecteur, static_cast<uint16_t>(usDecalage + lus), n, pucDestination + lus);
    lus += n;
  }
  TraceMessageFin(usLecteur, "V2_LectureFichierEFOrbile1", PRIORITE_DEBUG, s);
  return s;
}

// Walks the 62 entries from index 61 down to 0, the table's own order. With a start address of
// 0x100 and an end address of 0x1100 the data zone is 0x1000 / 2 = 2048 bytes. A 14-bit address
// allows up to 8191 bytes, more than the image's 7958, hence the bound before the length is given
// out.
Statut ExaminerMorceauTableV2(const uint8_t* pucMorceau, bool* pbDebutVu, uint16_t* pusDebut, bool* pbFin,
                              uint16_t* pusDonnees) {
  *pbFin = false;
  for (int e = MORCEAU_ORBILE1 / 4 - 1; e >= 0; --e) {
    const uint8_t* b = pucMorceau + 4 * e;
    const uint32_t mot = static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
                         static_cast<uint32_t>(b[2]) << 8 | b[3];
    // Bytes 0C FF C1 00 give type 0x33, marker 0xFF and address 0x100, that is, a start entry.
    const uint8_t type = static_cast<uint8_t>((mot >> 22) & 0x7F);
    const uint8_t marque = static_cast<uint8_t>((mot >> 14) & 0xFF);
    const uint16_t adresse = static_cast<uint16_t>(mot & 0x3FFF);
    if (marque != 0xFF) continue;
    // *pbDebutVu lasts from one piece to the next, so a second start entry, even in a later piece,
    // does not replace the first address.
    if (type == TYPE_DEBUT_TABLE_V2 && !*pbDebutVu) {
      *pbDebutVu = true;
      *pusDebut = adresse;
    } else if (type == TYPE_FIN_TABLE_V2) {
      *pbFin = true;
      if (!*pbDebutVu) {
        trace("INFO = Table des matieres incorrecte : pointeur zone 51 non trouv\xE9");
        return TOR_AVERT_ANOMALIE;
      }
      // The data zone must lie in the image.
      if (adresse < *pusDebut || (adresse - *pusDebut) / 2u > TAILLE_IMAGE_ORBILE1) return TOR_ERR_NUMSERIE;
      *pusDonnees = static_cast<uint16_t>((adresse - *pusDebut) / 2);
      return TOR_OK;
    }
  }
  // No end entry in this piece: *pbFin stays false and the caller goes on with the 248 bytes
  // below.
  return TOR_OK;
}

Statut LectureTableMatieresV2(uint16_t usLecteur) {
  LecteurV2* v2 = lecteur_v2(usLecteur);
  if (v2 == nullptr || controle_num_lect(usLecteur) != TOR_OK) return TOR_NON_INIT;
  trace("INFO = Lecture de la table des matieres");
  const int32_t taille = v2->G_iLongueurEF_ORBILE1;
  bool debut_vu = false;
  uint16_t debut = 0;
  // For 3956 bytes the pieces start at 3664, 3416 and so on down to 192; the next offset, -56,
  // ends the search with TOR_ERR_NUMSERIE. This bound is what stops the loop on a table without an
  // end entry.
  for (int32_t decalage = taille - FIN_FICHIER_ORBILE1 - MORCEAU_ORBILE1;; decalage -= MORCEAU_ORBILE1) {
    // The table must end inside the file and the image.
    if (decalage < 0 || decalage + MORCEAU_ORBILE1 > static_cast<int32_t>(TAILLE_IMAGE_ORBILE1)) return TOR_ERR_NUMSERIE;
    uint8_t* morceau = v2->G_sDonnesCarteV2 + decalage;
    if (const Statut s = LectureFichierV2(usLecteur, static_cast<uint16_t>(decalage), v2->G_sDonnesCarteV2,
                                          static_cast<uint16_t>(decalage + MORCEAU_ORBILE1));
        s != TOR_OK)
      return s;
    bool fin = false;
    uint16_t donnees = 0;
    if (const Statut s = ExaminerMorceauTableV2(morceau, &debut_vu, &debut, &fin, &donnees); s != TOR_OK || fin) {
      // The length is passed to lire_orbile1 through this reader field, and only when the end
      // entry was found without warning or error.
      if (s == TOR_OK) lecteur(usLecteur).G_sAdrDerniereZone = donnees;
      return s;
    }
  }
}

namespace {

Statut lire_orbile1(uint16_t usLecteur, LecteurV2& v2) {
  // The table is read first because it alone tells how long the data zone is. The image is marked
  // usable only once both reads have succeeded, and the serial number kept last is what
  // ControleCacheEFOrbile1V2 compares later.
  if (const Statut s = LectureTableMatieresV2(usLecteur); s != TOR_OK) return s;
  const uint16_t donnees = lecteur(usLecteur).G_sAdrDerniereZone;
  if (const Statut s = LectureFichierV2(usLecteur, 0, v2.G_sDonnesCarteV2, donnees); s != TOR_OK) return s;
  v2.G_sEtatCacheV2 = 1;
  return NumSerieLogiqueOB2(usLecteur, v2.G_sNumSerieLogiquePrecedentOB2);
}

// A file the image cannot hold is never imaged.
bool image_possible(const LecteurV2& v2) {
  // A negative size is refused as well; 7958 passes, 7959 does not.
  return v2.G_iLongueurEF_ORBILE1 >= 0 && v2.G_iLongueurEF_ORBILE1 <= static_cast<int>(TAILLE_IMAGE_ORBILE1);
}

}  // namespace

Statut MemFichierEFOrbile1V2(uint16_t usLecteur) {
  LecteurV2* v2 = lecteur_v2(usLecteur);
  if (v2 == nullptr || controle_num_lect(usLecteur) != TOR_OK) return TOR_NON_INIT;
  if (v2->G_sTabTypeCarteV2 != CARTE_ORBILE2) return TOR_NON_INIT;
  // Dropped before the size check and the exchanges, so that a failure in them cannot leave the
  // previous image in use.
  abandonner_image(*v2);
  if (!image_possible(*v2)) return TOR_ERR_PARAM;
  if (const Statut s = selectionner_orbile1(usLecteur, *v2); s != TOR_OK) return s;
  trace("INFO = Lecture du fichier ORBILE 1");
  return lire_orbile1(usLecteur, *v2);
}

// Differs from MemFichierEFOrbile1V2 in that it neither checks the card type nor selects ORBILE 1
// itself.
Statut LectureFichierOrbile1(uint16_t usLecteur) {
  LecteurV2* v2 = lecteur_v2(usLecteur);
  if (v2 == nullptr || controle_num_lect(usLecteur) != TOR_OK) return TOR_NON_INIT;
  abandonner_image(*v2);
  if (!image_possible(*v2)) return TOR_ERR_PARAM;
  return lire_orbile1(usLecteur, *v2);
}

// Goes from the cheapest proof to the dearest: the serial number tells another card, an unchanged
// state counter then settles the matter, and the update date is read only when the counter
// differs. The caller must look at *pusEtat even on TOR_OK, since IMAGE_PERDUE can come with it
// after a power-on.
Statut ControleCacheEFOrbile1V2(uint16_t usLecteur, uint16_t* pusEtat) {
  LecteurV2* v2 = lecteur_v2(usLecteur);
  if (v2 == nullptr || controle_num_lect(usLecteur) != TOR_OK) return TOR_NON_INIT;
  *pusEtat = IMAGE_VALIDE;
  if (v2->G_sEtatCacheV2 != 1) {
    *pusEtat = IMAGE_ABSENTE;
    return TOR_OK;
  }
  trace("INFO = Controle du num\xE9ro de s\xE9rie");
  uint8_t numero[8] = {};
  uint8_t compteur = 0;
  bool rallumee = false;
  Statut s = lire_numero(usLecteur, numero, &compteur);
  // TOR_ERR_CARTE and a reply of the wrong length are not retried: they go straight to the loss
  // handling below.
  if (s != TOR_OK && s != TOR_ERR_CARTE && s != TOR_ERR_LONGUEUR_REPONSE) {
    // The exchange failed: the card is powered on again and asked once more.
    s = rallumer(usLecteur);
    oublier_selection_ob2(usLecteur);
    if (s == TOR_OK) {
      s = lire_numero(usLecteur, numero, &compteur);
      if (s == TOR_OK) {
        rallumee = true;
      } else {
        // A card that still does not answer is not compared with what it did not give.
        const Statut arret = eteindre(usLecteur);
        // A failed power-off replaces the read's error; otherwise the read's error is the one
        // returned.
        if (arret != TOR_OK) s = arret;
      }
    }
  }
  if (s == TOR_OK) {
    if (std::memcmp(numero, v2->G_sNumSerieLogiquePrecedentOB2, 8) != 0) {
      *pusEtat = IMAGE_PERIMEE;
      // The new number is kept at once, so the next comparison is made with the card now present;
      // the image of the former card is dropped further down.
      std::memcpy(v2->G_sNumSerieLogiquePrecedentOB2, numero, 8);
    } else if (static_cast<int16_t>(compteur) != v2->G_sCompteurEtatPrecedentV2) {
      uint8_t date[4] = {};
      // A changed counter alone does not condemn the image: with the same date it stays valid. A
      // failed date read is treated as a lost card.
      s = lire_date(usLecteur, date);
      if (s == TOR_OK && std::memcmp(date, v2->G_sCacheDateMiseAJourPrecedentV2, 4) != 0) *pusEtat = IMAGE_PERIMEE;
    }
  }
  if (s != TOR_OK) {
    oublier_carte(usLecteur, *v2);
    // -1 is a value that no one-byte counter can equal.
    if (s == TOR_ERR_LECTEUR) lecteur(usLecteur).G_sCompteurEtatPrecedentCARTE = -1;
    *pusEtat = IMAGE_PERDUE;
    abandonner_image(*v2);
    return s;
  }
  if (*pusEtat == IMAGE_PERIMEE) abandonner_image(*v2);
  if (rallumee) {
    // After a power-on, an outdated image also costs the card its registration: it must be
    // identified again, so the state becomes IMAGE_PERDUE although the status is TOR_OK.
    if (*pusEtat != IMAGE_VALIDE) {
      v2->G_sTabTypeCarteV2 = 0;
      if (LecteurOB2* o = lecteur_ob2(usLecteur); o != nullptr) o->G_sTabNumLectOB2 = 0;
      *pusEtat = IMAGE_PERDUE;
    } else {
      // The counter read after the power-on becomes the reference at both levels, so the next
      // check does not take the power-on itself for a change of the card.
      v2->G_sCompteurEtatPrecedentV2 = compteur;
      if (LecteurOB2* o = lecteur_ob2(usLecteur); o != nullptr) o->G_sCompteurEtatPrecedentOB2 = compteur;
    }
  }
  return TOR_OK;
}

Statut GenORBILE2(uint16_t usLecteur, T_TORVAL_Gen* g) {
  if (const Statut s = controle_num_lect(usLecteur); s != TOR_OK) return s;
  if (lecteur_v2(usLecteur) == nullptr) return TOR_NON_INIT;
  const EtatLecteur& l = lecteur(usLecteur);
  Statut avertissements = 0;
  if ((l.G_sTabME2Carte & 0x40) != 0) avertissements |= TOR_AVERT_BLOQUEE;
  if ((l.G_sTabMCHCarte & 0x10) != 0) avertissements |= TOR_AVERT_INVALIDEE;
  uint8_t type_carte = 0;
  // A failure is not returned at once: an associated card still gets its model written before the
  // status goes back.
  const Statut s_type = TypeCarteOB2(usLecteur, &type_carte);
  if (s_type == TOR_OK) {
    if (type_carte == 0xD2) avertissements |= TOR_AVERT_APPLICATION;
    if (type_carte == 0xE1) avertissements |= TOR_AVERT_TYPE_CARTE;
  }
  // Every return from here on goes through this, so errors carry the warnings too. The anomalies
  // are read at the time of the call and this function only adds bits to them, so the caller must
  // hand over g with anomalies cleared.
  const auto resultat = [&](Statut s) {
    Statut r = static_cast<Statut>(s | avertissements);
    if (g->anomalies[0] != 0 || g->anomalies[1] != 0 || g->anomalies[2] != 0 || g->anomalies[3] != 0)
      r |= TOR_AVERT_ANOMALIE;
    return r;
  };
  uint16_t genre = CARTE_INCONNUE;
  getTypeCarteORBILE2(usLecteur, &genre);
  uint16_t modele = 0;
  if (genre != CARTE_ORBILE2) {
    if (genre == CARTE_ASSOCIEE) modele = MODELE_ASSOCIEE;
    if (s_type != TOR_OK) {
      if (modele == MODELE_ASSOCIEE) g->modele = modele;
      return resultat(s_type);
    }
  } else {
    if (s_type != TOR_OK) return resultat(s_type);
    trace("INFO = cont\xF4le de la zone 51");
    uint8_t zone[4 * (LONGUEUR_ZONE_CONTROLE_MAX / 8) + 4];
    uint16_t octets = 0;
    EntreeTableMatieres p0{};
    if (const Statut s = RecupInfoPtr(usLecteur, 0, &p0); s != TOR_OK) return resultat(en_carte(s));
    bool conforme = false;
    // When the first entry is not zone 51, nothing is read and conforme stays false, which records
    // the anomaly.
    if (p0.type == TYPE_ZONE_51) {
      if (const Statut s = LitZoneControle(usLecteur, 0, p0, zone, &octets); s != TOR_OK) return resultat(en_carte(s));
      if (const Statut s = ControleZone51(p0, zone, octets, &conforme); s != TOR_OK) return resultat(en_carte(s));
    }
    if (!conforme) g->anomalies[0] |= ANOMALIE_ZONE_51;
    trace("INFO = cont\xF4le de la zone 52");
    uint16_t sop = 0;
    // Exactly one valid SOP zone is expected: none or two both set the anomaly. Zones marked
    // invalid are read too, so a read failure on them is still reported. The entry count bounds
    // the loop if no end entry is met.
    for (uint16_t i = 0; i < ENTREES_TABLE_MATIERES; ++i) {
      EntreeTableMatieres e{};
      if (const Statut s = RecupInfoPtr(usLecteur, i, &e); s != TOR_OK) return resultat(en_carte(s));
      if (e.type == TYPE_FIN_TABLE_V2) break;
      if (e.type != TYPE_SOP) continue;
      if (const Statut s = LitZoneControle(usLecteur, i, e, zone, &octets); s != TOR_OK) return resultat(en_carte(s));
      if (e.valide == 1 && MotsValides(zone, octets)) ++sop;
    }
    if (sop != 1) g->anomalies[0] |= ANOMALIE_ZONE_SOP;
    modele = MODELE_ORBILE2;
  }
  if (const Statut s = NumSerieZTOB2(usLecteur, g->num_serie_texte, 0, 0); s != TOR_OK) {
    // Both forms are zeroed, so no partial number is left beside the error.
    std::memset(g->num_serie, 0, sizeof g->num_serie);
    std::memset(g->num_serie_texte, 0, sizeof g->num_serie_texte);
    return resultat(en_carte(s));
  }
  NumSerieZTOB2(usLecteur, g->num_serie, 1, 0);
  if (modele == MODELE_ORBILE2) {
    trace("INFO = Recuperation Type de carte (carte orbile, carte anomyne, carte inconnue,..)");
    // Set first, so that a failure to read the first entry leaves the model unknown.
    g->modele = MODELE_INCONNU;
    EntreeTableMatieres p0{};
    if (const Statut s = RecupInfoPtr(usLecteur, 0, &p0); s != TOR_OK) return resultat(en_carte(s));
    const bool fin = p0.type == TYPE_FIN_TABLE_V2;
    if (fin) g->modele = MODELE_TABLE_VIDE;
    uint8_t premiers[4] = {};
    uint16_t octets = 0;
    const DescripteurZone zone{p0.valide, p0.type, p0.sous_type, 0, p0.adresse, 1};
    if (const Statut s = Lit_Zone(usLecteur, zone, premiers, &octets, 0); s != TOR_OK) return resultat(en_carte(s));
    // Four FF bytes mean that nothing is written in the first zone: the table counts as empty even
    // if its first entry is not the end entry.
    if (premiers[0] == 0xFF && premiers[1] == 0xFF && premiers[2] == 0xFF && premiers[3] == 0xFF)
      g->modele = MODELE_TABLE_VIDE;
    else if (!fin)
      g->modele = MODELE_ORBILE2;
  } else if (modele == MODELE_ASSOCIEE) {
    g->modele = MODELE_ASSOCIEE;
  }
  return resultat(TOR_OK);
}

Statut NumAppliEFOrbile1V2(uint16_t usLecteur, uint16_t* pusNumAppli) {
  trace("INFO = Recuperation du num\xE9ro application");
  uint8_t type = 0;
  if (const Statut s = TypeCarteOB2(usLecteur, &type); s != TOR_OK) return s;
  uint8_t numero[4] = {};
  const Statut s = NumSerieZTOB2(usLecteur, numero, 1, 0);
  const uint32_t n = static_cast<uint32_t>(numero[0]) << 24 | static_cast<uint32_t>(numero[1]) << 16 |
                     static_cast<uint32_t>(numero[2]) << 8 | numero[3];
  // Bits 26 to 23 of the number: 01 80 00 00 gives 3, hence 0x3F93 for types D2 and E1 and 0x3F83
  // for F0. Another type leaves *pusNumAppli untouched. The result is written before the serial
  // number's status is returned, so it counts only on TOR_OK.
  const uint16_t chiffre = static_cast<uint16_t>((n >> 23) & 0x0F);
  if (type == 0xD2 || type == 0xE1)
    *pusNumAppli = static_cast<uint16_t>(0x3F90 | chiffre);
  else if (type == 0xF0)
    *pusNumAppli = static_cast<uint16_t>(0x3F80 | chiffre);
  return s;
}

}  // namespace carte
