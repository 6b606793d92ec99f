// The card's guarantees: the six-bit packed form of the complementary card zone (ZCC) and of the
// contract's services field, the decoding of the ZCC into the invoice's card tables, the check
// that the card carries provident-institution guarantees, and the check of the card's guarantee
// table version and level against the module's table for the insured's organisation.
//
// The ZCC is outside input: its header says how many blocks follow, and that count is checked
// against what 115 packed characters can hold before any block is read. A block that repeats
// entries is reported once, whatever the number of guarantees it repeats: one fault of the card
// is one diagnostic, and it can never fill the invoice's list.
#include <cstdio>
#include <cstring>
#include <string>

#include "cp1252.h"
#include "etat_prevoyance.h"

namespace thelvane::tarif::prevoyance {

using namespace thelvane::cp1252;

namespace {

// What 115 packed characters give at most, and the bytes the blocks may take.
constexpr unsigned OCTETS_MAX_ZCC = 86;
// The 86 bytes less the two header bytes, which hold the nature, the map size and the two block
// counts.
constexpr unsigned OCTETS_MAX_BLOCS = 84;

// Parameter type of a percentage block's type code, -1 when invalid.
int type_pourcentage(unsigned code) {
  // The results serve as row indexes in the invoice's Montant and Plafond tables, so callers must
  // test for -1 before using them. The code comes from five bits, so values up to 31 can arrive
  // here.
  switch (code) {
    case 2: return P_DR;
    case 3: return P_TR;
    case 4: return P_MRO;
    case 5: return P_PMSS;
    case 6: return P_TM;
    case 8: return P_TC;
    case 9: return P_MTM;
    case 10: return P_DNR;
    case 11: return P_PA;
    default: return -1;
  }
}

// The guarantees of a block's bit map: byte k of T covers (T-1-k)*8+1 .. +8, bit 0 first.
template <typename F>
void pour_chaque_garantie(const uint8_t* carte, unsigned taille, F&& f) {
  // The map is read as one big-endian number, the last byte holding guarantees 1 to 8. With four
  // bytes, bit 7 of byte 0 gives (4 - 1 - 0) * 8 + 7 + 1 = 32.
  for (unsigned k = 0; k < taille; ++k)
    for (unsigned j = 0; j < 8; ++j)
      if (carte[k] & (1u << j)) f(int((taille - 1 - k) * 8 + j + 1));
}

uint16_t fin(const char* routine, uint16_t cr) {
  if (cr != ZUV8_OK) ZUV8_TRACE(5, "ERREUR %s cr=0x%04X", routine, cr);
  ZUV8_TRACE(1, "%s << OUT cr=0x%04X", routine, cr);
  return cr;
}

}  // namespace

uint16_t usZUV8_TranscodeRuf(uint8_t* out, uint8_t* in, std::size_t len) {
  // The input is changed in place, so callers pass a copy or a local buffer.
  for (std::size_t i = 0; i < len; ++i) in[i] = uint8_t(in[i] - 0x20);
  for (std::size_t i = 0, o = 0; i < len; i += 4, o += 3) {
    // Positions missing from a last partial group count as 0, yet the group still writes three
    // bytes. `out` therefore needs three bytes per group begun: 115 characters make 29 groups, so
    // 87 bytes.
    uint8_t v[4] = {};
    // The mask keeps six bits of any character, so one outside the packing alphabet can't spill
    // into its neighbours' bits.
    for (std::size_t j = 0; j < 4 && i + j < len; ++j) v[j] = in[i + j] & 0x3F;
    out[o] = uint8_t((v[0] << 2) | (v[1] >> 4));
    out[o + 1] = uint8_t(((v[1] & 0x0F) << 4) | (v[2] >> 2));
    out[o + 2] = uint8_t(((v[2] & 0x03) << 6) | v[3]);
  }
  return ZUV8_OK;
}

uint16_t usZUV8_DecodageZCC(Facture8* f) {
  ZUV8_TRACE(1, "usZUV8_DecodageZCC >> IN");
  uint8_t d[TAILLE_ZCC_DECODEE] = {};
  uint8_t zcc[LONGUEUR_ZCC];
  // Unpacking overwrites its input; the copy keeps the invoice's zone as it was received.
  std::memcpy(zcc, f->ZCC, LONGUEUR_ZCC);
  usZUV8_TranscodeRuf(d, zcc, LONGUEUR_ZCC);
  ListeDiagnostics8* l = &f->Diagnostics;
  // Every fault of the zone goes through here. The return value says whether the diagnostic could
  // be recorded; whether decoding stops depends on the list's bBloquant, so both are tested after
  // each fault.
  auto faute = [&]() { return usZUV8_SoumettreDiagnostic(l, "0318", ""); };
  uint16_t cr = ZUV8_OK;
  const unsigned nature = d[0] >> 6;
  if (nature == 3) {
    ZUV8_TRACE(2, "Nature du contrat invalide = 0x%u", nature);
    cr = faute();
    if (cr != ZUV8_OK) return fin("usZUV8_DecodageZCC", cr);
  }
  // Also stops when an earlier check has already left a blocking diagnostic in the list.
  if (l->bBloquant) return fin("usZUV8_DecodageZCC", ZUV8_OK);
  f->NatureContrat = int32_t(nature);
  // The first byte holds the nature on two bits, the map size less one on two, and the number of
  // percentage blocks on four. 0x72 gives nature 1, maps of 4 bytes and 2 blocks.
  const unsigned taille = ((d[0] >> 4) & 0x03) + 1;
  const unsigned nb_pourcent = d[0] & 0x0F, nb_montant = d[1];
  ZUV8_TRACE(2, "Description des blocs pourcentage :");
  ZUV8_TRACE(2, "\tNature du contrat : %s", G_cLibelleNatureContrat[nature]);
  ZUV8_TRACE(2, "\tNb octets pour bits de garantie = %u", taille);
  ZUV8_TRACE(2, "\tNb blocs pourcentage = %u", nb_pourcent);
  ZUV8_TRACE(2, "Description des blocs montant : Nb blocs = %u", nb_montant);
  // A block is one byte of type or usage, two of value and then its map. Twelve blocks with 4-byte
  // maps take 12 * 7 = 84 bytes and just fit; thirteen take 91 and are refused.
  const unsigned octets_blocs = (nb_pourcent + nb_montant) * (3 + taille);
  if (octets_blocs > OCTETS_MAX_BLOCS) {
    ZUV8_TRACE(2, "Nb de blocs incoherent :");
    ZUV8_TRACE(2, "\tNb max d'octets possible de la ZCC apres decodage = %u * 6 / 8 = %u",
               unsigned(LONGUEUR_ZCC), OCTETS_MAX_ZCC);
    ZUV8_TRACE(2,
               "\tNb octets attendus apres decodage d'apres les descriptions = 2 + (NbBlocPourcent + "
               "NbBlocMontant) * (3 + TailleGarantie) = %u",
               2 + octets_blocs);
    cr = faute();
    if (cr != ZUV8_OK) return fin("usZUV8_DecodageZCC", cr);
    if (l->bBloquant) return fin("usZUV8_DecodageZCC", ZUV8_OK);
  }
  unsigned pos = 2;
  for (unsigned b = 0; b < nb_pourcent; ++b, pos += 3 + taille) {
    ZUV8_TRACE(2, "Bloc pourcentage N° %u :"_w1252.c_str(), b + 1);
    const uint8_t* bloc = d + pos;
    const unsigned code = bloc[0] & 0x1F;
    // Bit 5 of the first byte chooses the table, beside the five bits of the type: 0x23 is type
    // code 3 for the ceiling, 0x03 the same type for the amount.
    const bool plafond = (bloc[0] & 0x20) != 0;
    const int type = type_pourcentage(code);
    if (type < 0) {
      ZUV8_TRACE(2, "Type de pourcentage invalide = %u", code);
      // A ceiling can't be expressed as a percentage of MTM or DNR.
      cr = faute();
    } else if (plafond && (type == P_MTM || type == P_DNR)) {
      ZUV8_TRACE(2, "Pourcentage de type [%s] et d'usage [calcul du plafond] incoherent",
                 libelle_type(type));
      cr = faute();
    }
    if (cr != ZUV8_OK) return fin("usZUV8_DecodageZCC", cr);
    if (l->bBloquant) return fin("usZUV8_DecodageZCC", ZUV8_OK);
    // Two bytes, high one first, in two's complement: 0xFF 0xCE is 65486 unsigned and becomes -50.
    const int16_t valeur = int16_t(uint16_t(bloc[1] << 8 | bloc[2]));
    std::string garanties;
    bool deja_signale = false;
    pour_chaque_garantie(bloc + 3, taille, [&](int g) {
      f->GarantiesEnCarte[g - 1] = 1;
      ParametreS& cible = plafond ? f->Plafond[type][g - 1] : f->Montant[type][g - 1];
      // The value of the earlier block is kept. The walk still goes on to the end of the map, so
      // the block's other guarantees are stored before the decoding stops.
      if (cible.bPresent) {
        if (plafond)
          ZUV8_TRACE(2,
                     "Pourcentage de type [%s] d'usage [calcul du plafond], pour la garantie %d, "
                     "deja present dans un precedent bloc",
                     libelle_type(type), g);
        else
          ZUV8_TRACE(2,
                     "Pourcentage de type [%s], d'usage [calcul du montant], pour la garantie %d, "
                     "deja present dans un precedent bloc",
                     libelle_type(type), g);
        if (!deja_signale) cr = faute();
        deja_signale = true;
      } else {
        cible.bPresent = 1;
        cible.Valeur = valeur;
      }
      char n[8];
      std::snprintf(n, sizeof n, ",%2d", g);
      garanties += n;
    });
    if (cr != ZUV8_OK) return fin("usZUV8_DecodageZCC", cr);
    if (l->bBloquant) return fin("usZUV8_DecodageZCC", ZUV8_OK);
    ZUV8_TRACE(2, plafond ? "\tUsage : Calcul du plafond" : "\tUsage : Calcul du montant remboursable");
    ZUV8_TRACE(2, "\tType pourcentage : %s", libelle_type(type));
    ZUV8_TRACE(2, "\tValeur = %d", int(valeur));
    ZUV8_TRACE(2, "\tGaranties :%s", garanties.c_str());
  }
  for (unsigned b = 0; b < nb_montant; ++b, pos += 3 + taille) {
    ZUV8_TRACE(2, "Bloc montant N° %u :"_w1252.c_str(), b + 1);
    const uint8_t* bloc = d + pos;
    // Unlike a percentage block, the whole first byte is the usage here: 4 sets the fixed amount,
    // 5 its ceiling, and 3 marks the guarantees as carried by the card without giving a value.
    const unsigned usage = bloc[0];
    bool deja_signale = false;
    if (usage < 3 || usage > 5) {
      ZUV8_TRACE(2, "Usage du montant invalide = %u", usage);
      // The stop comes after the map has been walked, so the guarantees of a refused usage are
      // still marked in GarantiesEnCarte, but no value is stored for them.
      cr = faute();
      deja_signale = true;
    }
    const int16_t valeur = int16_t(uint16_t(bloc[1] << 8 | bloc[2]));
    pour_chaque_garantie(bloc + 3, taille, [&](int g) {
      f->GarantiesEnCarte[g - 1] = 1;
      if (usage != 4 && usage != 5) return;
      ParametreS& cible = usage == 4 ? f->Montant[FORFAIT][g - 1] : f->Plafond[FORFAIT][g - 1];
      if (cible.bPresent) {
        ZUV8_TRACE(2,
                   usage == 4 ? "Montant d'usage [calcul du montant], pour la garantie %d, deja "
                                "present dans un precedent bloc"
                              : "Montant d'usage [calcul du plafond], pour la garantie %d, deja "
                                "present dans un precedent bloc",
                   g);
        if (!deja_signale) cr = faute();
        deja_signale = true;
      } else {
        cible.bPresent = 1;
        cible.Valeur = valeur;
      }
    });
    if (cr != ZUV8_OK) return fin("usZUV8_DecodageZCC", cr);
    if (l->bBloquant) return fin("usZUV8_DecodageZCC", ZUV8_OK);
  }
  // Past the last block, every unpacked byte must be 0.
  for (unsigned i = pos; i < TAILLE_ZCC_DECODEE; ++i) {
    if (d[i] != 0) {
      ZUV8_TRACE(2, "Bits positionnes inattendus apres decodage des blocs (a l'octet N°%d apres decodage)"_w1252.c_str(),
                 int(i + 1));
      cr = faute();
      break;
    }
  }
  return fin("usZUV8_DecodageZCC", cr);
}

uint16_t usZUV8_VerifGarantiesEnCarte(Facture8* f) {
  ZUV8_TRACE(1, "usZUV8_VerifGarantiesEnCarte >> IN");
  uint16_t cr = ZUV8_OK;
  // Services of type '7' are the ones that promise guarantees in the card, so the zone must then
  // be filled, else 0318. Another type, or none, gives 0301 whatever the zone holds.
  if (f->TypeServices.bPresent && f->TypeServices.Valeur == '7') {
    if (!f->bZCCPresente) cr = usZUV8_SoumettreDiagnostic(&f->Diagnostics, "0318", "");
  } else {
    cr = usZUV8_SoumettreDiagnostic(&f->Diagnostics, "0301", "");
  }
  if (cr != ZUV8_OK) ZUV8_TRACE(5, "ERREUR usZUV8_VerifGarantiesEnCarte cr=0x%04X", cr);
  ZUV8_TRACE(1, "usZUV8_VerifGarantiesEnCarte << OUT : cr=0x%04X", cr);
  return cr;
}

uint16_t usZUV8_VerifCompatibiliteTableCarte(Facture8* f) {
  ZUV8_TRACE(1, "usZUV8_VerifCompatibiliteTableCarte >> IN");
  uint16_t cr = usZUV8_DecodageZCC(f);
  // The card is decoded in both modes, so its tables are filled even when the comparison with the
  // guarantee table is left out.
  if (cr != ZUV8_OK || f->Mode != 1) return fin("usZUV8_VerifCompatibiliteTableCarte", cr);
  if (!f->Diagnostics.bBloquant) {
    cr = usZUV8_PrechargeTableGarantie(f->NumeroAmcB2, f);
    if (cr != ZUV8_OK) return fin("usZUV8_VerifCompatibiliteTableCarte", cr);
  }
  // Covers the diagnostics of the decoding as well as those of the table loading; the versions are
  // compared only when neither blocks.
  if (f->Diagnostics.bBloquant) return fin("usZUV8_VerifCompatibiliteTableCarte", ZUV8_OK);
  const unsigned version = f->Version.Version, niveau = f->Version.Niveau;
  ZUV8_TRACE(2, "Version carte = %d, Niveau carte = %d", int(version), int(niveau));
  // Tested before the comparison, so that a card without version and level can't match a table
  // whose own version is 0.
  if (version == 0 && niveau == 0) {
    f->EtatCompatibilite = 2;
    ZUV8_TRACE(2, "%s", "Numeros de version et niveau en carte à zero"_w1252.c_str());
    cr = usZUV8_SoumettreDiagnostic(&f->Diagnostics, "0318", "");
  } else if (version == f->VersionTable) {
    // With a table at version 2, level 5, a card at 2/3 is compatible (state 1), while 2/6 is left
    // to be verified (state 0) without a diagnostic. A different version gives state 2: 0318 when
    // the card is behind, 0316 when it is ahead.
    if (niveau <= f->NiveauTable) {
      f->EtatCompatibilite = 1;
      ZUV8_TRACE(2, "Niveau en carte <= niveau en tables : garantie OK");
    } else {
      f->EtatCompatibilite = 0;
      ZUV8_TRACE(2, "Niveau en carte > niveau en tables : garantie a verifier");
    }
  } else {
    f->EtatCompatibilite = 2;
    if (version < f->VersionTable) {
      ZUV8_TRACE(2, "Numero de version en carte < Numero de version en tables");
      cr = usZUV8_SoumettreDiagnostic(&f->Diagnostics, "0318", "");
    } else {
      ZUV8_TRACE(2, "Numero de version en carte > Numero de version en tables");
      cr = usZUV8_SoumettreDiagnostic(&f->Diagnostics, "0316", "");
    }
  }
  if (f->EtatCompatibilite == 1) {
    // Replaces the supporting-document character and asks for group 1321 to be written again:
    // "1AX" becomes "4AX". The original character is lost, so usZUV8_VerifPieceJustificativeAMC
    // has to read it before this point.
    f->DonneesAMC2[0] = '4';
    f->bFormater1321 = 1;
  }
  return fin("usZUV8_VerifCompatibiliteTableCarte", cr);
}

}  // namespace thelvane::tarif::prevoyance
