/**
 * Makes `wanted` the nodes of `box` from `start()` on that `owned` holds, in this order: removes
 * the owned ones not wanted and inserts the wanted ones not in their place, leaving in place what
 * already is. Nodes that `owned` does not hold stay where they are.
 */
export function orderNodes(box, start, wanted, owned) {
  const stays = new Set(wanted);
  for (let node = start(); node; ) {
    const next = node.nextSibling;
    if (owned.has(node) && !stays.has(node)) node.remove();
    node = next;
  }
  let cursor = start();
  for (const element of wanted) {
    if (cursor === element) cursor = cursor.nextSibling;
    else box.insertBefore(element, cursor);
  }
}
