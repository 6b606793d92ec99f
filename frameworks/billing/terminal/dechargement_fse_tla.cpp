// KOB_DechargerFSETLANC: the invoices made on the portable reader terminal, unloaded in their
// non-ciphered form, each as one group 75 of the output zone: its data (the terminal's blocks
// joined into the group's first field), then the fields that the constant-field rows of function
// 61 prescribe (a copy from a field of the output, or a constant text). Before any invoice is
// read the terminal's approval block is checked by the business script "KOB_DFTControleHomolog".
//
// Request answer with code 04: the total size on 6 digits at 45, the number of invoices on 2
// digits at 51, the largest block in kilobytes at 53, the approval block from 54 to the end (at
// most 255 bytes, else 0xF0FF). An invoice's first block: status, code, 00 (no complement), the
// last-invoice mark, the end-of-invoice mark, its data; a later block: status, code, the two
// marks, its data. Every mark and copy is taken only within the bytes received or the field it
// comes from.
#include <cstring>
#include <memory>
#include <string>

#include "appel_script.h"
#include "cadre_operation.h"
#include "chargement_tla.h"
#include "codec_zone.h"
#include "controles_arguments.h"
#include "dechargement_tla.h"
#include "lecteur_parc.h"
#include "message_lecteur.h"
#include "recherches_lecteur.h"
#include "reponses_dechargement.h"
#include "services_attendus.h"
#include "zone_sortie.h"

namespace kob {

namespace {

using chargement::Liaison;
using chargement::Tampon;

constexpr int MODULE = MODULE_OPERATIONS;
constexpr const char* NOM_OPERATION = "KOB_DechargerFSETLANC";
constexpr const char* NOM_SESSION = "KOB_DechgFTLANC";
constexpr uint8_t FONCTION_DEMANDE = 61, FONCTION_ENREGISTREMENT = 62;
constexpr uint8_t NATURE = 0x0D;
constexpr uint16_t GROUPE_FACTURE = 75;
constexpr uint16_t KILO = 1024;
constexpr uint8_t PREMIER = 0x02, SUIVANT = 0x03;
constexpr uint16_t REPONSE_MIN = 3;
constexpr uint8_t TYPE_TEXTE = 3;

// What the request announced.
struct Annonce {
  uint32_t total = 0;
  uint16_t nombre = 0;
  uint8_t bloc_max = 0;
  std::string homologation;
};

Statut demander(const Liaison& l, const dechargement::Ressources& r, const char* code, const char* numfact,
                Annonce* a) {
  std::unique_ptr<Tampon> message, reponse;
  if (const Statut s = dechargement::allouer_demande(FONCTION_DEMANDE, &message); s != KOB_OK) return s;
  uint16_t taille = 0;
  if (const Statut s = dechargement::construire_demande(l, r, NATURE, code, numfact, *message, &taille); s != KOB_OK)
    return s;
  if (const Statut s = chargement::allouer_reponse(FONCTION_DEMANDE, &reponse); s != KOB_OK) return s;
  uint16_t recu = 0;
  if (const Statut s = chargement::echanger(l, message->data(), taille, *reponse, &recu); s != KOB_OK) return s;
  if (const Statut s = usLECVerifLongueurMessageLecteur(FONCTION_DEMANDE, recu); s != KOB_OK) return s;
  const uint8_t* p = reponse->data();
  if (p[0] == dechargement::STATUT_ERREUR) return static_cast<Statut>(KOB_ERR_LECTEUR + p[1]);
  const Statut contexte = usLECEcritContexte(l.session, p, recu, dechargement::POSITION_CONTEXTE_REPONSE, l.lecteur);
  if (p[0] == dechargement::STATUT_SUCCES && p[1] == dechargement::CODE_RIEN) return KOB_OK;
  if (p[0] != dechargement::STATUT_SUCCES || p[1] != dechargement::CODE_DONNEES)
    return static_cast<Statut>(KOB_ERR_LECTEUR + p[1]);
  if (contexte != KOB_OK) return contexte;
  AnnonceFactures lue;
  if (const Statut s = usLECLireAnnonceFactures(p, recu, &lue); s != KOB_OK) {
    tracer(MODULE, NIVEAU_ERREUR, "Annonce de dechargement incorrecte (%u octets)", recu);
    return s;
  }
  a->total = lue.total;
  a->nombre = lue.nombre;
  a->bloc_max = lue.bloc_max;
  a->homologation.assign(reinterpret_cast<const char*>(lue.homologation == nullptr ? p : lue.homologation),
                         lue.lg_homologation);
  return KOB_OK;
}

// A script run with its arguments; 0 (outputs untouched) when it cannot be called.
Statut script_facultatif(AppelScript& appel, const char* nom, std::initializer_list<jsval> arguments) {
  const Statut s = appel.appeler(nom, arguments);
  return s == KOB_ERR_EXECUTION_SCRIPT ? KOB_OK : s;
}

Statut controle_homologation(const std::string& bloc) {
  AppelScript appel;
  if (const Statut s = appel.statut_creation(); s != KOB_OK) return s;
  return script_facultatif(appel, "KOB_DFTControleHomolog", {appel.texte(bloc)});
}

Statut allouer_sortie(const Annonce& a, ZData* sortie) {
  AppelScript appel;
  if (const Statut s = appel.statut_creation(); s != KOB_OK) return s;
  int64_t taille = 0;
  if (const Statut s = script_facultatif(appel, "KOB_DFTNCCalculerTailleSortie",
                                         {INT_TO_JSVAL(static_cast<int32_t>(a.total)), INT_TO_JSVAL(a.nombre)});
      s != KOB_OK)
    return s;
  if (appel.lire_entier(0, &taille) != KOB_OK || taille <= 0) return KOB_ERR_ZONE;
  return usMEMAllouerZoneSortie(static_cast<uint64_t>(taille), sortie);
}

// The output being written and its three positions.
struct Ecriture {
  ZData zone;
  PositionZData fin{}, groupe{}, champ{};
  Statut champ_texte(const uint8_t* octets, uint64_t n, bool suite) {
    return usMANAddSegmentDansDataOut(octets, n, 0, TYPE_TEXTE, suite ? 1 : 0, &champ, zone, groupe, &fin);
  }
};

// The constant fields after invoice `occurrence` (from 1).
Statut champs_constants(Ecriture& e, uint16_t occurrence) {
  uint8_t suite = 0, champ_source = 0, info = 0, debut = 0, longueur = 0;
  uint16_t groupe_source = 0;
  const char* valeur = nullptr;
  for (uint8_t mode = 1; usGTGetConstChampDechargement(mode, FONCTION_DEMANDE, &suite, &groupe_source, &champ_source,
                                                       &info, &debut, &longueur, &valeur) == KOB_OK;
       mode = 2) {
    if (groupe_source != 0) {
      PositionZData p{};
      uint64_t lg = 0;
      if (const Statut s = usMANGetAdresseChamp(groupe_source, occurrence, champ_source, e.zone, &p, &lg);
          s != KOB_OK)
        return s;
      // The copy stays inside the source field.
      if (static_cast<uint64_t>(debut) + longueur > lg) return KOB_ERR_ZONE;
      uint8_t copie[256] = {};
      uint64_t index = 0;
      if (usMANAvanceDansZone(e.zone, &p, debut) != KOB_OK ||
          usMANCopieDonneesZDataDansSegment(e.zone, p, longueur, copie, &index) != KOB_OK)
        return KOB_ERR_ZONE;
      if (const Statut s = e.champ_texte(copie, longueur, suite != 0); s != KOB_OK) return s;
    } else if (valeur != nullptr) {
      const uint64_t n = strnlen(valeur, longueur == 0 ? 0xFFFF : longueur);
      if (const Statut s = e.champ_texte(reinterpret_cast<const uint8_t*>(valeur), n, suite != 0); s != KOB_OK)
        return s;
    }
  }
  return KOB_OK;
}

// One block's answer: empty or under 3 bytes 0xF0FF; refused: the context written back and
// 0xF000 + code; anything but 00 00 0xF0FF.
Statut controler_bloc(const Liaison& l, const uint8_t* a, uint16_t recu) {
  if (recu < REPONSE_MIN) return KOB_ERR_REPONSE_LECTEUR;
  if (a[0] == dechargement::STATUT_ERREUR) {
    usLECEcritContexte(l.session, a, recu, dechargement::POSITION_CONTEXTE_REPONSE, l.lecteur);
    return static_cast<Statut>(KOB_ERR_LECTEUR + a[1]);
  }
  return a[0] == dechargement::STATUT_SUCCES && a[1] == 0 ? KOB_OK : KOB_ERR_REPONSE_LECTEUR;
}

Statut boucle(const Liaison& l, const Annonce& a, Ecriture& e) {
  if (const Statut s = allouer_sortie(a, &e.zone); s != KOB_OK) return s;
  Tampon reponse(static_cast<uint64_t>(a.bloc_max) * KILO);
  if (!reponse.ok()) return KOB_ERR_MEMOIRE;
  bool premier_bloc = true;
  uint8_t dernier = 0;
  Statut r = KOB_OK;
  for (uint16_t f = 1; f <= a.nombre && r == KOB_OK; ++f) {
    r = usMANAddGroupeDataOut(GROUPE_FACTURE, &e.fin, &e.groupe, &e.champ, e.zone);
    bool debut_facture = true;
    uint8_t fin_facture = 0;
    while (r == KOB_OK && fin_facture == 0) {
      const uint8_t message[] = {0x01, 0x04, 0x00, 0x00, NATURE, premier_bloc ? PREMIER : SUIVANT};
      uint16_t recu = 0;
      r = chargement::echanger(l, message, sizeof message, reponse, &recu);
      if (r == KOB_OK) r = controler_bloc(l, reponse.data(), recu);
      if (r != KOB_OK) break;
      BlocFacture bloc;
      r = usLECLireBlocFacture(reponse.data(), recu, debut_facture, &bloc);
      // No complement in this form: its length must be 0.
      if (r == KOB_OK && debut_facture && bloc.lg_complement != 0) r = KOB_ERR_REPONSE_LECTEUR;
      if (r != KOB_OK) break;
      dernier = bloc.dernier;
      fin_facture = bloc.fin_facture;
      premier_bloc = false;
      r = e.champ_texte(reponse.data() + bloc.debut_donnees, recu - bloc.debut_donnees, !debut_facture);
      debut_facture = false;
    }
    if (r == KOB_OK) r = champs_constants(e, f);
  }
  if (r == KOB_OK && dernier == 0) r = KOB_ERR_NATURE_DIALOGUE;
  return dechargement::fin_dialogue(l, r);
}

Statut controler_identifiant(const char* numfact) {
  if (numfact == nullptr) return KOB_ERR_ARGUMENT;
  AppelScript appel;
  if (const Statut s = appel.statut_creation(); s != KOB_OK) return s;
  if (const Statut s = script_facultatif(appel, "KOB_DFTNCControleIdentFact", {appel.texte(numfact)}); s != KOB_OK)
    return s;
  // The request's field holds 9 characters: a longer identifier cannot be sent.
  if (strnlen(numfact, dechargement::TAILLE_IDENTIFIANT + 1) > dechargement::TAILLE_IDENTIFIANT) {
    tracer(MODULE, NIVEAU_ERREUR, "pcNumFact trop long");
    return KOB_ERR_ARGUMENT;
  }
  return KOB_OK;
}

}  // namespace

Statut usLECDechargerFSETLANC(const dechargement::Ressources& res, const char* pcCodePorteur, const char* pcNumFact,
                              ZData* ptZDataOut) {
  KOB_GARDE();
  tracer(MODULE, NIVEAU_INFO, "usLECDechargerFSETLANC >> IN");
  Ecriture e{*ptZDataOut};
  Statut r = dechargement::controler_parametres(res, NOM_SESSION, pcNumFact, false);
  if (r == KOB_OK) r = controler_identifiant(pcNumFact);
  uint16_t lecteur = 0;
  if (r == KOB_OK) r = dechargement::initialiser_lecteur(res, &lecteur);
  if (r == KOB_OK)
    r = chargement::en_session(NOM_SESSION, lecteur, res.mode_tl, [&](const Liaison& l) -> Statut {
      Annonce a;
      if (const Statut s = demander(l, res, pcCodePorteur, pcNumFact, &a); s != KOB_OK) return s;
      if (a.nombre == 0) return KOB_OK;
      if (const Statut s = controle_homologation(a.homologation); s != KOB_OK) return s;
      if (a.bloc_max == 0) {
        tracer(MODULE, NIVEAU_ERREUR, "La taille max d'un bloc lecteur doit etre < 0 !!!");
        return KOB_ERR_REPONSE_LECTEUR;
      }
      return boucle(l, a, e);
    });
  *ptZDataOut = e.zone;
  dechargement::rogner_sortie(ptZDataOut, e.fin);
  tracer(MODULE, NIVEAU_INFO, "usLECDechargerFSETLANC << OUT");
  tracer(MODULE, NIVEAU_INFO, "usResultat = 0x%04x", r);
  return r;
}

}  // namespace kob

uint16_t KOB_DechargerFSETLANC(const char* pcNomRessourcePS, const char* pcNomRessourceLecteur,
                               const char* pcCodePorteur, const char* pcNumFact, int16_t* psNbZDataOut,
                               uint8_t** TZDataOut, uint64_t* TTailleZoneOut) {
  return kob::dechargement::entree_dechargement(kob::NOM_OPERATION, pcNomRessourcePS, pcNomRessourceLecteur,
                                                pcCodePorteur, pcNumFact, psNbZDataOut, TZDataOut,
                                                TTailleZoneOut, kob::usLECDechargerFSETLANC);
}
