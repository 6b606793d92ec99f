# Model of the AMC act rule (R1 syntax), written from the rule's statement as a plain recursion,
# for the tests to compare the application's evaluation with.
#
# Input: one case a line, "DR<TAB>TR<TAB>AO<TAB>rule" (the rule in Latin-1).
# Output: one line a case: "0 <result>" or "1 <offset of the failing operand in the rule>".
import math
import sys

MAX_REEL = 19


class Syntaxe(Exception):
    def __init__(self, debut):
        self.debut = debut


def arrondi(v):
    # Nearest integer, halves up; NaN 0; beyond the 64-bit range its bound.
    if math.isnan(v):
        return 0
    if v >= 9.2233720368547758e18:
        return 2**63 - 1
    if v <= -9.2233720368547758e18:
        return -(2**63)
    e = math.floor(v)
    return int(e) + (1 if v - e >= 0.5 else 0)


def reel(texte):
    # The application's decimal conversion: digits accumulated from the units up, then the
    # decimals one tenth at a time, then the exponent one factor of ten at a time.
    t = texte.strip(' ')
    if t == '':
        return None
    negatif = False
    if t[0] in '+-':
        negatif = t[0] == '-'
        t = t[1:]
        if t == '':
            return None
    e = t.find('e')
    if e < 0:
        e = t.find('E')
    m = t.find('.')
    if m < 0:
        m = t.find(',')
    if m >= 0 and e >= 0 and m > e:
        m = -1
    fin_mantisse = len(t) if e < 0 else e
    fin_entiere = fin_mantisse if m < 0 else m
    entiere = t[:fin_entiere]
    decimales = '' if m < 0 else t[m + 1:fin_mantisse]
    if any(c not in '0123456789' for c in entiere + decimales):
        return None
    v = 0.0
    poids = 1.0
    for c in reversed(entiere):
        v += (ord(c) - 48) * poids
        poids *= 10
    poids = 1.0
    for c in decimales:
        poids /= 10
        v += (ord(c) - 48) * poids
    if e >= 0 and e + 1 < len(t):
        x = t[e + 1:].strip(' ')
        if x == '' or any(c not in '0123456789' for c in x) or len(x) > 18:
            return None
        p = int(x)
        while p > 0 and v != 0 and math.isfinite(v):
            v *= 10
            p -= 1
    return -v if negatif else v


def nombre(texte):
    t = texte.rstrip(' ')
    pourcent = t.endswith('%')
    if pourcent:
        t = t[:-1].rstrip(' ')
    if len(t) > MAX_REEL:
        return None
    v = reel(t)
    if v is None or v < 0:
        return None
    return v / 100 if pourcent else v


def evaluer(regle, debut, fin, ops):
    # The text regle[debut:fin]; returns its value taken to the nearest integer.
    texte = regle[debut:fin]
    op = next((o for o in '-+*' if o in texte), None)
    if op is None:
        return arrondi(operande(regle, debut, fin, ops))
    k = debut + texte.rindex(op)
    g = operande(regle, debut, k, ops)
    d = operande(regle, k + 1, fin, ops)
    if op == '*':
        v = g * d
    elif op == '+':
        v = g + d
    else:
        v = g - d if d < g else 0
    return arrondi(v)


def operande(regle, debut, fin, ops):
    while debut < fin and regle[debut] == ' ':
        debut += 1
    while fin > debut and regle[fin - 1] == ' ':
        fin -= 1
    t = regle[debut:fin]
    if t in ops:
        return ops[t]
    if any(o in t for o in '*+-'):
        return float(evaluer(regle, debut, fin, ops))
    v = nombre(t)
    if v is None:
        raise Syntaxe(debut)
    return v


def main():
    for ligne in sys.stdin.buffer.read().decode('latin-1').split('\n'):
        if ligne == '':
            continue
        dr, tr, ao, regle = ligne.split('\t', 3)
        dr, tr, ao = int(dr), int(tr), int(ao)
        ops = {'DR': float(dr), 'TR': float(tr), 'AO': float(ao), 'TM': float(max(tr - ao, 0))}
        try:
            print('0 %d' % max(evaluer(regle, 0, len(regle), ops), 0))
        except Syntaxe as s:
            print('1 %d' % s.debut)


main()
